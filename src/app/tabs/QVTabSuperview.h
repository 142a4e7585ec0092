#pragma once

#include <QColor>
#include <QWidget>

#include <memory>

class QVTabSettings;

// The base of a tab: its model, its selection, the colour rules and the
// pressed look. What it paints (fill, outline, title colour) is kept as
// state and changed only through setSelected, the pressed look and an
// appearance change; the subclass paints it. Main thread.
class QVTabSuperview : public QWidget
{
    Q_OBJECT
public:
    // Selected at start when the settings' tag is 0.
    QVTabSuperview(const QRect &rect, const std::shared_ptr<QVTabSettings> &tabInfo, QWidget *parent = nullptr);
    ~QVTabSuperview() override;

    // Held weakly: the tab bar owns the models.
    std::shared_ptr<QVTabSettings> tabSettings() const { return m_tabSettings.lock(); }
    bool isSelected() const { return m_isSelected; }
    virtual void setSelected(bool selected);

    // The colours of the current model.
    QColor mainOnColor() const;
    QColor mainOffColor() const;
    QColor strokeOnColor() const;
    QColor strokeOffColor() const;
    QColor pressedFillColor() const;
    QColor spinnerDotColor() const;

    // The grey level of a text on a background of that colour: 1.0 on a dark
    // one; on a light one (1 - luma below 0.5) 0.0 when black is wanted, else 0.15.
    static double ContrastColor(bool black, double red, double green, double blue);

    // What is painted now.
    QColor fillColor() const { return m_fillColor; }
    QColor strokeColor() const { return m_strokeColor; }
    QColor titleColor() const { return m_titleColor; }

    void drawTabHighlight();
    void removeTabHighlight();

protected:
    // The model recomputes its base colours and the look follows.
    virtual void viewDidChangeEffectiveAppearance();
    void changeEvent(QEvent *event) override;
    bool isDark() const { return m_dark; }

private:
    void colorTitle();

    std::weak_ptr<QVTabSettings> m_tabSettings;
    bool m_isSelected = false;
    bool m_dark = false;
    QColor m_fillColor;
    QColor m_strokeColor;
    QColor m_titleColor;
};
