#include "library/interface/QVInfoPopover.h"

#include "library/SystemUtilities.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr double kMaxWidth = 350;
constexpr double kMinWidth = 200;
constexpr double kTextPadding = 10; // added to a measured width between the bounds
constexpr double kTextInset = 20;   // the text is laid out W - 20 wide
constexpr int kExtraWidth = 10;     // content: ceil W + 10
constexpr int kExtraHeight = 20;    // content: ceil H + 20
constexpr int kGap = 2;             // between the rectangle and the popover

} // namespace

QVInfoPopover *QVInfoPopover::sharedControl()
{
    // Never deleted: its window may outlive any static destruction order.
    static QVInfoPopover *instance = new QVInfoPopover;
    return instance;
}

QVInfoPopover::QVInfoPopover()
{
    qApp->installEventFilter(this);
}

double QVInfoPopover::widthForMeasuredWidth(double measured)
{
    if (measured > kMaxWidth)
        return kMaxWidth;
    if (measured < kMinWidth)
        return kMinWidth;
    return measured + kTextPadding;
}

QSize QVInfoPopover::contentSizeFor(double width, double height)
{
    return QSize(int(std::ceil(width)) + kExtraWidth, int(std::ceil(height)) + kExtraHeight);
}

QColor QVInfoPopover::grayTextColor(bool dark)
{
    return dark ? QColor::fromRgbF(0.72f, 0.72f, 0.72f) : QColor::fromRgbF(0.38f, 0.38f, 0.38f);
}

QWidget *QVInfoPopover::popover() const
{
    return m_window;
}

bool QVInfoPopover::isShown() const
{
    return m_window && m_window->isVisible();
}

void QVInfoPopover::close()
{
    if (m_window)
        m_window->hide();
}

void QVInfoPopover::ensureWindow(QWidget *anchorWindow)
{
    if (!m_window) {
        auto *frame = new QFrame(anchorWindow, Qt::Tool | Qt::FramelessWindowHint);
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(QFrame::Plain);
        frame->setLineWidth(1);
        m_window = frame;
        m_window->setObjectName(QStringLiteral("InfoPopover"));
        m_window->setAccessibleName(tr("Help"));
        m_window->setAttribute(Qt::WA_ShowWithoutActivating);
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins((kExtraWidth + int(kTextInset)) / 2, kExtraHeight / 2,
                                   (kExtraWidth + int(kTextInset)) / 2, kExtraHeight / 2);
        m_infoFld = new QTextBrowser(m_window);
        m_infoFld->setFrameShape(QFrame::NoFrame);
        m_infoFld->setOpenLinks(false);
        m_infoFld->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_infoFld->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_infoFld->viewport()->setAutoFillBackground(false);
        m_infoFld->setAccessibleName(tr("Help text"));
        QObject::connect(m_infoFld, &QTextBrowser::anchorClicked, m_window,
                         [](const QUrl &url) { platform::sharedWorkspace()->openURL(url); });
        layout->addWidget(m_infoFld);
    } else if (m_window->parentWidget() != anchorWindow) {
        // Kept above the window of the button that opened it.
        m_window->setParent(anchorWindow, Qt::Tool | Qt::FramelessWindowHint);
    }
}

void QVInfoPopover::showPopoverWithView(QWidget *view, const QRect &rect, const QString &message, Edge preferredEdge)
{
    const QFont font = QVInterfaceUtilities::systemFont();
    const QVAttributedString text = QVInterfaceUtilities::sharedControl()->attributedStringWithString(
        message, QString(), font.pointSizeF(),
        grayTextColor(view ? appearanceIsDark(view->palette()) : appearanceIsDark()), false, Qt::AlignLeft,
        QVLineBreakMode::WordWrapping);
    show(view, rect, text, QVInterfaceUtilities::sharedControl()->sizeOfString(message, font).width(), preferredEdge);
}

void QVInfoPopover::showPopoverWithView(QWidget *view, const QRect &rect, const QVAttributedString &message,
                                        Edge preferredEdge)
{
    const double measured =
        QVInterfaceUtilities::sharedControl()->sizeOfString(message.string(), QVInterfaceUtilities::systemFont()).width();
    show(view, rect, message, measured, preferredEdge);
}

void QVInfoPopover::show(QWidget *view, const QRect &rect, const QVAttributedString &text, double measuredWidth,
                         Edge preferredEdge)
{
    // A second click on any information button only closes the help.
    if (isShown()) {
        close();
        return;
    }
    if (m_closedByPressOn && view && (m_closedByPressOn == view || view->isAncestorOf(m_closedByPressOn))) {
        m_closedByPressOn = nullptr;
        return;
    }
    m_closedByPressOn = nullptr;
    if (!view)
        return;

    ensureWindow(view->window());
    // The colours of the pane it explains, so that a dark pane gets a dark help.
    // Every role set anew: an inherited palette given as it is would resolve
    // back to the popover's own parent.
    QPalette colours;
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        for (int role = 0; role < QPalette::NColorRoles; ++role)
            colours.setBrush(QPalette::ColorGroup(group), QPalette::ColorRole(role),
                             view->palette().brush(QPalette::ColorGroup(group), QPalette::ColorRole(role)));
    m_window->setPalette(colours);
    const double width = widthForMeasuredWidth(measuredWidth);
    // Measured on a document of its own: the text view lays its own out at
    // whatever width it has before it is sized.
    const double height = text.boundingSize(width - kTextInset).height();
    text.writeInto(m_infoFld->document());
    const QSize content = contentSizeFor(width, height);
    m_window->setFixedSize(content);

    const QRect anchor(view->mapToGlobal(rect.topLeft()), rect.size());
    QPoint origin;
    switch (preferredEdge) {
    case Edge::MinY: // the bottom edge: below
        origin = QPoint(anchor.center().x() - content.width() / 2, anchor.bottom() + 1 + kGap);
        break;
    case Edge::MaxY: // the top edge: above
        origin = QPoint(anchor.center().x() - content.width() / 2, anchor.top() - kGap - content.height());
        break;
    case Edge::MinX:
        origin = QPoint(anchor.left() - kGap - content.width(), anchor.center().y() - content.height() / 2);
        break;
    case Edge::MaxX:
        origin = QPoint(anchor.right() + 1 + kGap, anchor.center().y() - content.height() / 2);
        break;
    }
    // Kept on the screen that holds the button.
    if (const QScreen *screen = view->screen()) {
        const QRect available = screen->availableGeometry();
        origin.setX(std::clamp(origin.x(), available.left(),
                               std::max(available.left(), available.right() + 1 - content.width())));
        origin.setY(std::clamp(origin.y(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - content.height())));
    }
    m_window->move(origin);
    m_window->show();
    m_window->raise();
}

bool QVInfoPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    // A press travels up through the parents; only its first receiver counts.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    const auto *press = static_cast<const QMouseEvent *>(event);
    if (event == m_lastPress && press->timestamp() == m_lastPressTimestamp)
        return false;
    m_lastPress = event;
    m_lastPressTimestamp = press->timestamp();
    if (!isShown()) {
        m_closedByPressOn = nullptr;
        return false;
    }
    if (widget->window() == m_window)
        return false;
    // A press outside closes the help; if it lands on a button, its click
    // must not open it again.
    close();
    m_closedByPressOn = widget;
    return false;
}
