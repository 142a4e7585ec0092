#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <QSize>

#include <atomic>

// The red dot of the tray icon: while the switched-on sources have
// duplicates ("addBadgeImage" {"dupesCount"} above 0) the status item's icon
// carries a 9-point red dot at its top right. The tray takes no drops, so
// this is no drop area. "addBadgeImage" may come on any thread.
class QVStatuItemView : public QObject
{
    Q_OBJECT
public:
    // baseIcon: the tray image the dot is painted over.
    explicit QVStatuItemView(const QIcon &baseIcon, QObject *parent = nullptr);
    ~QVStatuItemView() override;

    quint64 totDupesCount() const { return m_totDupesCount; }
    void addBadgeImage(quint64 dupesCount);
    // The dot inside an icon of that size: 1 point from the top right corner.
    static QRect dotRect(const QSize &size);
    // The icon with the dot painted over each of its sizes.
    static QIcon badgedIcon(const QIcon &icon);

private:
    void show();

    QIcon m_baseIcon;
    std::atomic<quint64> m_totDupesCount{0};
};
