#pragma once

#include <QWidget>

// The drawn box behind the no-duplicates message: a light or dark grey
// rectangle with a soft shadow and a thin border. Its two flags are set by
// the content pane and watched by the no-duplicates controller.
class QVResultBackView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showHiddenBtn READ showHiddenBtn WRITE setShowHiddenBtn NOTIFY showHiddenBtnChanged)
    Q_PROPERTY(bool switchIsOn READ switchIsOn WRITE setSwitchIsOn NOTIFY switchIsOnChanged)

public:
    explicit QVResultBackView(QWidget *parent = nullptr);

    // YES hides the show-hidden-duplicates button.
    bool showHiddenBtn() const { return m_showHiddenBtn; }
    void setShowHiddenBtn(bool value);
    bool switchIsOn() const { return m_switchIsOn; }
    void setSwitchIsOn(bool value);

    // The box within a view of this size (top-left origin).
    static QRect boxRect(const QSize &size);

signals:
    void showHiddenBtnChanged(bool value);
    void switchIsOnChanged(bool value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool m_showHiddenBtn = false;
    bool m_switchIsOn = false;
};
