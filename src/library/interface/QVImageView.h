#pragma once

#include <QPixmap>
#include <QWidget>

// An image view that shows its image ghosted (half opacity) while "disabled".
// Its setEnabled/isEnabled are the view's own flag, not the widget's: the
// view stays a live widget, as it was in the layouts it comes from. A named
// image is reloaded when the appearance (palette) changes.
class QVImageView : public QWidget
{
    Q_OBJECT
public:
    explicit QVImageView(QWidget *parent = nullptr);

    // The layout's image name (QVImageCatalog); shown at once.
    void setName(const QString &name);
    QString name() const { return m_name; }
    // An image without a name.
    void setImage(const QPixmap &image);
    // The image shown now (ghosted while disabled); null when there is none.
    QPixmap shownImage() const { return m_shown; }

    // Takes the named image (else the image given), and when there is one
    // keeps the flag and shows it plain or ghosted. Never changes the widget's state.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_isEnabled; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_name;
    QPixmap m_image; // the plain image, never the ghosted one
    QPixmap m_shown;
    bool m_isEnabled = false;
};
