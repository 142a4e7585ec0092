/*
 * Builds and runs a window of text pages with a row of buttons below them. The constructor makes
 * the widgets, fills the pages, sizes the window to the tallest text and only then connects the
 * buttons. navAction moves m_currIndex, which the layout, the counter and the end of a slide all
 * read, and animates the leaving and the arriving page together. The launch choice goes to the
 * user defaults, the newsletter request to a callback, and the two events to the notification
 * center. The window has no parent widget, so the controller deletes it.
 */
#include "app/welcome/QVWelcomeCntrl.h"

#include "library/interface/QVCheckBoxPainter.h"
#include "library/interface/QVAnimationFactor.h"
#include "library/interface/QVImageCatalog.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/AppPaths.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const QString kWelcomeTable = QStringLiteral("Welcome_text");
// Stands in the page texts where an icon goes. A translation has to keep the marks in the order of
// the image list, since they are matched by position.
const QString kImageMark = QStringLiteral("[image]");
const QString kIsFirstRun = QStringLiteral("is_first_run");
const QString kLaunchAtLogin = QStringLiteral("launch_at_login");
// Serves twice: as the least height of the button row and as the height of the strip left above
// the pages.
constexpr int kNavHeight = 45;
constexpr int kInlineImageSide = 16;

QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}

// The image as a template: its shape in the text colour, at most 16 x 16.
// A missing image shows as the catalog's placeholder, never as nothing.
QImage templateImage(const QString &name, const QColor &color)
{
    const QPixmap source = QVImageCatalog::imageOrPlaceholderNamed(name, QSize(kInlineImageSide, kInlineImageSide));
    const qreal ratio = source.devicePixelRatio();
    // At a ratio of 2 this is 32 x 32 pixels, while the painter below still works in 16 x 16
    // units.
    QImage image(QSize(kInlineImageSide, kInlineImageSide) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // In device-independent units: a 32 x 16 picture shrinks to 16 x 8 and is drawn at (0, 4),
    // centred in the square.
    QSizeF size = source.deviceIndependentSize();
    if (size.width() > kInlineImageSide)
        size.scale(kInlineImageSide, kInlineImageSide, Qt::KeepAspectRatio);
    painter.drawPixmap(
        QRectF(QPointF((kInlineImageSide - size.width()) / 2, (kInlineImageSide - size.height()) / 2), size), source,
        QRectF(source.rect()));
    // SourceIn keeps the alpha already drawn and replaces the colour, so the fill has to follow
    // the picture; clear pixels stay clear.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, kInlineImageSide, kInlineImageSide), color);
    return image;
}

// Rebuilds the view's document from the text, with an icon at each mark. Splitting at n marks
// gives n + 1 parts, so the mark after part i takes images[i]: "a[image]b" inserts "a", image 0,
// then "b".
void setPlainText(QTextBrowser *view, const QString &content, const QStringList &images)
{
    QTextDocument *document = view->document();
    document->clear();
    QTextCursor cursor(document);
    QTextCharFormat format;
    QFont font = view->font();
    font.setPointSize(16);
    font.setWeight(QFont::Light);
    format.setFont(font);
    const QStringList parts = content.split(kImageMark);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        cursor.insertText(parts[i], format);
        if (i + 1 < parts.size()) {
            // Only page 2 holds marks; a mark past its images stays as text.
            if (i >= images.size()) {
                cursor.insertText(kImageMark, format);
                continue;
            }
            const QString resource = QStringLiteral("welcome-image-%1").arg(i);
            // The image format below refers to the picture by this name only, so the document must
            // hold it as a resource; the index keeps the names distinct within a page.
            document->addResource(QTextDocument::ImageResource, QUrl(resource),
                                  templateImage(images[i], QVWelcomeView::textColor()));
            QTextImageFormat image;
            image.setName(resource);
            image.setWidth(kInlineImageSide);
            image.setHeight(kInlineImageSide);
            image.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            cursor.insertImage(image);
        }
    }
}

} // namespace

// The delegate pointer serves only as the object of the close notice and is not dereferenced here.
QVWelcomeCntrl::QVWelcomeCntrl(const void *delegate, QObject *parent) : QObject(parent), m_delegate(delegate)
{
    m_window = new QVWelcomeWindow;
    m_window->setWindowTitle(text("welcome_title"));
    m_window->setAccessibleName(m_window->windowTitle());
    m_window->installEventFilter(this);

    m_gradientBackView = new QVGradientBackView(m_window);
    m_gradientBackView->backgroundLayerWithTitle(QString(), 4);
    m_mainBackView = new QWidget(m_window);
    for (int i = 0; i < kPageCount; ++i) {
        auto *page = new QVWelcomeView(m_mainBackView);
        page->setObjectName(QStringLiteral("page%1").arg(i + 1));
        m_views.emplace_back(page);
    }

    m_navView = new QWidget(m_window);
    m_prevBtn = new QPushButton(QStringLiteral("‹"));
    m_prevBtn->setObjectName(QStringLiteral("prevBtn"));
    m_prevBtn->setAccessibleName(text("welcome_previous"));
    m_prevBtn->setProperty("tag", 0);
    m_nextBtn = new QPushButton(QStringLiteral("›"));
    m_nextBtn->setObjectName(QStringLiteral("nextBtn"));
    m_nextBtn->setAccessibleName(text("welcome_next"));
    m_nextBtn->setProperty("tag", 1);
    m_navInfoFld = new QLabel;
    m_navInfoFld->setObjectName(QStringLiteral("navInfoFld"));
    m_navInfoFld->setAlignment(Qt::AlignCenter);
    m_startUsingBtn = new QPushButton(text("welcome_start_using"));
    m_startUsingBtn->setObjectName(QStringLiteral("startUsingBtn"));
    m_startUsingBtn->setAccessibleName(m_startUsingBtn->text());
    m_startUsingBtn->setDefault(true);
    m_subscribeBtn = new QPushButton(text("welcome_subscribe"));
    m_subscribeBtn->setObjectName(QStringLiteral("subscribeBtn"));
    m_subscribeBtn->setAccessibleName(m_subscribeBtn->text());
    m_launchAtLoginBtn = new QCheckBox(text("pref_launch_at_login"));
    m_launchAtLoginBtn->setObjectName(QStringLiteral("launchAtLoginBtn"));
    m_launchAtLoginBtn->setAccessibleName(m_launchAtLoginBtn->text());
    QVCheckBoxPainter::useFor(m_launchAtLoginBtn);
    // Set before toggled is connected below, so loading the stored value does not write it back.
    m_launchAtLoginBtn->setChecked(platform::UserDefaults::standardUserDefaults().boolForKey(kLaunchAtLogin));
    // Adding the buttons to this layout makes them children of m_navView and so part of the
    // window. setTabOrder needs both its widgets in one window, which is why it comes afterwards.
    auto *nav = new QHBoxLayout(m_navView);
    nav->setContentsMargins(20, 0, 20, 0);
    nav->addWidget(m_launchAtLoginBtn);
    nav->addWidget(m_subscribeBtn);
    nav->addStretch();
    nav->addWidget(m_prevBtn);
    nav->addWidget(m_navInfoFld);
    nav->addWidget(m_nextBtn);
    nav->addStretch();
    nav->addWidget(m_startUsingBtn);
    QWidget::setTabOrder(m_launchAtLoginBtn, m_subscribeBtn);
    QWidget::setTabOrder(m_subscribeBtn, m_prevBtn);
    QWidget::setTabOrder(m_prevBtn, m_nextBtn);
    QWidget::setTabOrder(m_nextBtn, m_startUsingBtn);

    m_prevBtn->setEnabled(false);
    // Texts and counter come before the fit, which measures the pages and the row's size hint.
    setPageTexts();
    setNavInfo();
    fitToContent();

    connect(m_prevBtn, &QPushButton::clicked, this, [this] { navAction(m_prevBtn->property("tag").toInt()); });
    connect(m_nextBtn, &QPushButton::clicked, this, [this] { navAction(m_nextBtn->property("tag").toInt()); });
    connect(m_startUsingBtn, &QPushButton::clicked, this, &QVWelcomeCntrl::usingAction);
    connect(m_subscribeBtn, &QPushButton::clicked, this, &QVWelcomeCntrl::subscribeAction);
    // The preferences window follows the setting and applies the login item.
    connect(m_launchAtLoginBtn, &QCheckBox::toggled, this,
            [](bool on) { platform::UserDefaults::standardUserDefaults().setBool(on, kLaunchAtLogin); });
}

QVWelcomeCntrl::~QVWelcomeCntrl()
{
    // Stopped midway, the group does not emit finished, so slideEnded does not run during
    // destruction.
    if (m_slide)
        m_slide->stop();
    // Its destruction hides it: no notice from a half-destroyed window.
    if (m_window)
        m_window->removeEventFilter(this);
    // Takes the child widgets with it. If the window is already gone, the QPointer is null and the
    // delete does nothing.
    delete m_window;
}

// Each page's text is looked up by its number counted from one, "1" for index 0; without a tray,
// index 1 uses "2_no_tray" instead. The image list must change together with the key, as each text
// has its own marks.
void QVWelcomeCntrl::setPageTexts()
{
    // Page 2 tells of the tray icon and the panel's buttons where there is a
    // tray, of the window where there is none.
    const QStringList trayImages = {QStringLiteral("menu_bar"), QStringLiteral("info_14"), QStringLiteral("detach")};
    const QStringList windowImages = {QStringLiteral("info_14")};
    for (int i = 0; i < kPageCount; ++i) {
        const bool second = i == 1;
        const QString key = second && !m_hasTray ? QStringLiteral("2_no_tray") : QString::number(i + 1);
        setPlainText(m_views[size_t(i)]->textView(), platform::localizedString(key, kWelcomeTable),
                     second ? (m_hasTray ? trayImages : windowImages) : QStringList());
    }
}

// The new text of page 2 can be taller or shorter, so the window is measured again after the texts
// are set.
void QVWelcomeCntrl::setHasTray(bool hasTray)
{
    if (hasTray == m_hasTray)
        return;
    m_hasTray = hasTray;
    setPageTexts();
    fitToContent();
}

// Adds up the strip above the pages, the tallest page, the button row and 20 for the gaps. With a
// row of 45 that is 110 plus the text, so the window grows past 420 once a page needs more than
// 310.
QSize QVWelcomeCntrl::contentSize() const
{
    m_window->ensurePolished();
    const QSize nav = m_navView->layout()->sizeHint();
    const int width = std::max(kWidth, nav.width());
    const int navHeight = std::max(kNavHeight, nav.height());
    // The tallest page's text at the page's width, with the page's margins
    // and the text view's frame, above the navigation row.
    int textHeight = 0;
    for (const QPointer<QVWelcomeView> &page : m_views) {
        page->ensurePolished();
        const QMargins margins = page->layout()->contentsMargins();
        QTextBrowser *view = page->textView();
        const int frame = 2 * view->frameWidth();
        // Measured on a copy: the view lays its own document out for its width.
        const std::unique_ptr<QTextDocument> copy(view->document()->clone());
        // With side margins of 30 and no frame, a 620 wide window leaves 560 for the text. Height
        // depends on this width, so the width must be settled first.
        copy->setTextWidth(width - margins.left() - margins.right() - frame);
        textHeight =
            std::max(textHeight, int(std::ceil(copy->size().height())) + margins.top() + margins.bottom() + frame);
    }
    const int height = std::max(kHeight, kNavHeight + textHeight + navHeight + 20);
    return {width, height};
}

// Applies contentSize to the window and lays out its children by hand. The row ends 10 above the
// window's bottom; in a window grown to its text, 10 also remain between the tallest page and the
// row.
void QVWelcomeCntrl::fitToContent()
{
    const QSize size = contentSize();
    const int width = size.width();
    const int height = size.height();
    const int navHeight = std::max(kNavHeight, m_navView->layout()->sizeHint().height());
    m_window->setFixedSize(size);
    m_gradientBackView->setGeometry(0, 0, width, height);
    m_mainBackView->setGeometry(0, 0, width, height);
    for (int i = 0; i < kPageCount; ++i) {
        // The current page in place, the others parked to the right.
        m_views[size_t(i)]->setGeometry(i == m_currIndex ? QRect(0, kNavHeight, width, height - 65)
                                                         : QRect(width - 5, kNavHeight, width - 10, height - 65));
    }
    m_navView->setGeometry(0, height - navHeight - 10, width, navHeight);
}

void QVWelcomeCntrl::setNavInfo()
{
    m_navInfoFld->setText(
        platform::fillPlaceholders(text("_of_int"), {QString::number(m_currIndex + 1), QString::number(kPageCount)}));
}

void QVWelcomeCntrl::showWindow()
{
    QVMovableWindow::centerAndShow(m_window);
    // With the focus here, the Space key is enough to close the welcome.
    m_startUsingBtn->setFocus();
}

// Both results are end positions, the leaving page's first. The x of the given frame is ignored:
// for a target at (615, 45) sized 610 x 355, going forward gives x = -610 for the leaving page and
// 0 for the target.
std::pair<QRect, QRect> QVWelcomeCntrl::rectoForFromView(const QRect &to, bool backward)
{
    const QRect toRect(0, to.y(), to.width(), to.height());
    const QRect fromRect(backward ? to.width() : -to.width(), to.y(), to.width(), to.height());
    return {fromRect, toRect};
}

// Moves one page forward or back and does nothing past either end.
void QVWelcomeCntrl::navAction(int tag)
{
    const bool forward = tag == 1;
    const int next = m_currIndex + (forward ? 1 : -1);
    if (next < 0 || next >= kPageCount)
        return;
    // A slide still running ends first, in place and with its completion.
    if (m_slide && m_slide->state() == QAbstractAnimation::Running)
        m_slide->setCurrentTime(m_slide->totalDuration());
    QWidget *from = m_views[size_t(m_currIndex)];
    // Changed only after an older slide has completed, because slideEnded reads this index: a
    // quick second click on page 2 must still find it at 1 for that page's notice.
    m_currIndex = next;
    QWidget *to = m_views[size_t(m_currIndex)];
    const auto [fromRect, toRect] = rectoForFromView(to->geometry(), !forward);
    m_nextBtn->setEnabled(m_currIndex < kPageCount - 1);
    m_prevBtn->setEnabled(m_currIndex > 0);
    setNavInfo();

    // A scaled duration of 0 means no animation: the frames are set directly and slideEnded is
    // called by hand, so the notice does not depend on the slide.
    const int duration = QVAnimationFactor::scaled(750);
    if (duration == 0) {
        to->setGeometry(toRect);
        from->setGeometry(fromRect);
        slideEnded();
        return;
    }
    auto *group = new QParallelAnimationGroup(this);
    for (const auto &[view, rect] : {std::pair{to, toRect}, std::pair{from, fromRect}}) {
        auto *animation = new QPropertyAnimation(view, "geometry", group);
        animation->setDuration(duration);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        // No start value is set, so each page starts from where it stands, parked or left by an
        // earlier slide.
        animation->setEndValue(rect);
        group->addAnimation(animation);
    }
    connect(group, &QParallelAnimationGroup::finished, this, &QVWelcomeCntrl::slideEnded);
    // The group deletes itself once stopped, and the QPointer then turns null.
    m_slide = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Runs after every completed move, in either direction. The first-run key is only read here, so
// returning from page 3 to page 2 posts again while it is still set.
void QVWelcomeCntrl::slideEnded()
{
    if (m_currIndex == 1 && platform::UserDefaults::standardUserDefaults().boolForKey(kIsFirstRun))
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(platform::bundleIdentifier()),
                                                           OpenForThefirstTime{});
}

void QVWelcomeCntrl::usingAction()
{
    m_window->close();
}

// The callback runs before the close, hence ahead of the close notice. When none is set, the
// button just closes the window.
void QVWelcomeCntrl::subscribeAction()
{
    if (subscribeNewsletter)
        subscribeNewsletter();
    m_window->close();
}

// Posts before the window itself handles the event. The base filter returns false, so the close
// then goes on as usual.
bool QVWelcomeCntrl::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Close)
        platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_delegate), WelcomeDidClose{});
    return QObject::eventFilter(watched, event);
}
