#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBackView;

// One pane row's cell: the 60-px header's icon and title, and below it the
// back view that holds the pane's content (sibillingBackView). Made once per
// row, never recycled.
class QVSettingsTableCellView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 60;

    explicit QVSettingsTableCellView(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setIcon(const QPixmap &icon);
    // The icon of that name (QVImageCatalog), taken again when the
    // appearance changes, so that a dark copy replaces the light one.
    void setIconName(const QString &name);
    QLabel *textField() const { return m_textField; }
    QLabel *imageView() const { return m_imageView; }
    QVBackView *backView() const { return m_backView; }
    QWidget *sibillingBackView() const { return m_sibillingBackView; }

    // Embeds the content below the header; its height is the content's.
    void setContentView(QWidget *view);
    QWidget *contentView() const { return m_contentView; }
    int contentHeight() const;

signals:
    // The content asked for another height (a control shown or hidden).
    void contentHeightChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutContent();

    QLabel *m_textField = nullptr;
    QLabel *m_imageView = nullptr;
    QVBackView *m_backView = nullptr;
    QWidget *m_sibillingBackView = nullptr;
    QPointer<QWidget> m_contentView;
    QString m_iconName;
};
