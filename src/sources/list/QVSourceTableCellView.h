#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QLabel;
class QMenu;
class QToolButton;
class QVCellSpinner;
class QVSourceItem;
class QVSourceViewCntrl;
class QVThemeImageSwitchButton;

// One cell of a source row. The window's rows have two: the switch cell
// ("window_switch_item": switch, watch label, pause label) and the source cell
// ("window_source_item": name, icon, status text and spinner, badge); the
// popover's row has one cell with all of these, the duplicates badge on a
// button, and the buttons that open the main window on the source. Names and
// paths are shown as plain text. The cell calls back into its controller.
// Its buttons are no stops of Tab, the list is: Space turns the switch, and
// the row's menu offers what the row's other buttons do.
class QVSourceTableCellView : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { WindowSwitch, WindowSource, Popover };
    // Context-menu tags.
    static constexpr int kRevealTag = 100;
    static constexpr int kRemoveTag = 101;
    // The commands of the row's buttons, in the menu while the button shows.
    static constexpr int kShowDuplicatesTag = 102;
    static constexpr int kOpenInWindowTag = 103;
    static constexpr int kPausedInfoTag = 104;

    QVSourceTableCellView(Kind kind, QVSourceViewCntrl *controller, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    std::shared_ptr<QVSourceItem> objectValue() const { return m_record.lock(); }
    void setObjectValue(const std::shared_ptr<QVSourceItem> &record) { m_record = record; }
    qint64 row() const { return m_row; }
    void setRow(qint64 row) { m_row = row; }
    bool menuIsOpen() const { return m_menuIsOpen; }

    // Filled by the controller.
    void setSwitchState(bool on, bool observingStarted);
    void setSource(const QString &name, const QImage &icon, bool forcePaused, const QString &path);
    // Status text key (empty: hidden) and whether the spinner turns.
    void setStatus(const QString &textKey, bool busy);
    void setDupesFound(quint64 count);

    // Actions.
    void switchAction();
    void menuAction(int tag);
    void infoAction();
    void followArrowAction();
    void showDuplicateTabAction();
    // The row's menu (Menu key, Shift+F10, right click), at pos in the cell.
    void openMenu(const QPoint &pos);
    // The menu built for the row; kept after it opened, for tests.
    QMenu *menu() const;
    // Shows the items of the buttons the row shows now.
    void updateMenuItems();

    // The "item_disabled" text for a source paused inside parentPath.
    static QString infoText(const QString &parentPath);

    // Badges: red shapes with the number in white in the middle.
    static QPixmap imageWithPath(const QPainterPath &path, double fontSize, const QSizeF &imageSize,
                                 const QString &string, const QSizeF &stringSize);
    // The window's text: "1.5K", "2M", "999".
    static QString windowBadgeText(quint64 count);
    // The popover badge's size: max(16, text width + 8) by 16.
    static QSizeF popoverBadgeSize(quint64 count);
    static QPixmap popoverBadge(quint64 count);
    // The window badge inside an icon area, 1 point from its right and 3 from
    // its top; null for 0.
    static QPixmap windowBadge(quint64 count, const QSize &iconArea);
    // The switch's width, in points.
    static int switchImageWidth();
    static double standardFontSize();
    static double smallFontSize();

    QVThemeImageSwitchButton *switchBtn() const { return m_switchBtn; }
    QLabel *nameFld() const { return m_nameFld; }
    QLabel *iconView() const { return m_iconView; }
    QLabel *infoFld() const { return m_infoFld; }
    QLabel *observeFld() const { return m_observeFld; }
    QLabel *pauseFld() const { return m_pauseFld; }
    QLabel *badgeImageView() const { return m_badgeImageView; }
    QToolButton *dupeBtn() const { return m_dupeBtn; }
    QToolButton *infoBtn() const { return m_infoBtn; }
    QToolButton *arrowBtn() const { return m_arrowBtn; }
    QVCellSpinner *spinner() const { return m_spinner; }
    quint64 dupesShown() const { return m_dupesShown; }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildSwitch(class QBoxLayout *layout);
    void buildSource(class QBoxLayout *layout);
    void setMenuIsOpen(bool open);
    QPixmap iconPixmap(const QImage &icon, int side) const;

    Kind m_kind;
    QPointer<QVSourceViewCntrl> m_controller;
    std::weak_ptr<QVSourceItem> m_record;
    qint64 m_row = -1;
    bool m_menuIsOpen = false;
    quint64 m_dupesShown = 0;
    QVThemeImageSwitchButton *m_switchBtn = nullptr;
    QLabel *m_nameFld = nullptr;
    QLabel *m_iconView = nullptr;
    // What the icon view shows, so that a refresh of the row scales no icon again.
    struct ShownIcon
    {
        qint64 key = 0;
        int side = 0;
        qreal ratio = 0;
        bool operator==(const ShownIcon &) const = default;
    };
    ShownIcon m_shownIcon;
    std::optional<std::pair<quint64, QSize>> m_shownBadge; // the count and area the badge was drawn for
    QLabel *m_infoFld = nullptr;
    QLabel *m_observeFld = nullptr;
    QLabel *m_pauseFld = nullptr;
    QLabel *m_badgeImageView = nullptr;
    QToolButton *m_dupeBtn = nullptr;
    QToolButton *m_infoBtn = nullptr;
    QToolButton *m_arrowBtn = nullptr;
    QToolButton *m_showDupesBtn = nullptr;
    QVCellSpinner *m_spinner = nullptr;
    QPointer<QMenu> m_menu;
};
