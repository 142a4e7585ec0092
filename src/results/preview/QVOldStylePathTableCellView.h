#pragma once

#include <QVariantMap>
#include <QWidget>

class QLabel;

// One row of a card's folder list: the label dot, the icon and the name of
// one folder (or of the file), indented by 12 points per level.
class QVOldStylePathTableCellView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 21;
    static constexpr int kIndent = 12;
    static constexpr int kFinderTagX = 3;
    static constexpr int kPathIconX = 25;
    static constexpr int kPathNameX = 50;

    explicit QVOldStylePathTableCellView(QWidget *parent = nullptr);

    // Shows the entry of row (keys of QVPreviewItem::oldStylePath).
    void setEntry(const QVariantMap &entry, int row);
    QVariantMap entry() const { return m_entry; }
    int row() const { return m_row; }

    QLabel *finderTagImage() const { return m_finderTagImage; }
    QLabel *imageView() const { return m_imageView; }
    QLabel *textField() const { return m_textField; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeParts();

    QLabel *m_finderTagImage;
    QLabel *m_imageView;
    QLabel *m_textField;
    QVariantMap m_entry;
    int m_row = 0;
};
