/*
 * Builds a translucent backdrop and an opaque panel that offers a choice between visiting a web
 * page and carrying on without it. Both buttons end by asking the delegate to remove the view; the
 * web button tries to open the page first. The link inside the sentence and the web button share
 * openOwnLink, so the same scheme check applies to both.
 */
#include "app/commercial/QVBuyBrindleCntrl.h"

#include "app/commercial/QVBuyBrindleDelegate.h"
#include "library/interface/QVAttributedString.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "library/SystemUtilities.h"
#include "platform/settings/StringTables.h"
#include "platform/workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QString text(const char *key)
{
    return platform::localizedString(QString::fromLatin1(key));
}
QColor grayTextColor()
{
    return appearanceIsDark() ? QColor(170, 170, 170) : QColor(110, 110, 110);
}
} // namespace

QVBuyBrindleCntrl::QVBuyBrindleCntrl(QVBuyBrindleDelegate *delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate)
{
    m_vibrantView = new QWidget;
    m_vibrantView->setObjectName(QStringLiteral("vibrantView"));
    m_vibrantView->setAutoFillBackground(true);
    QPalette backdrop = m_vibrantView->palette();
    QColor window = backdrop.color(QPalette::Window);
    // 225 of 255 is about 88 percent opaque, so what lies behind stays faintly visible.
    window.setAlpha(225);
    backdrop.setColor(QPalette::Window, window);
    m_vibrantView->setPalette(backdrop);

    m_mainView = new QWidget;
    m_mainView->setObjectName(QStringLiteral("mainView"));
    // Opaque, so nothing of the list shows through the sentence.
    m_mainView->setAutoFillBackground(true);
    auto *title = new QLabel(text("brindle_missing_title"));
    QFont font = title->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    title->setFont(font);
    title->setAlignment(Qt::AlignCenter);
    m_dowloadFld = new QTextBrowser;
    m_dowloadFld->setObjectName(QStringLiteral("dowloadFld"));
    // With opening switched off, a click on the link just emits anchorClicked, which is connected
    // below to openOwnLink; otherwise the browser would try to load the target itself.
    m_dowloadFld->setOpenLinks(false);
    m_dowloadFld->setOpenExternalLinks(false);
    m_dowloadFld->setFrameShape(QFrame::NoFrame);
    m_dowloadFld->setStyleSheet(QStringLiteral("background: transparent;"));
    m_dowloadFld->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_dowloadFld->setFixedHeight(80);
    m_dowloadFld->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_webSiteBtn = new QPushButton(text("brindle_web_site"));
    m_webSiteBtn->setObjectName(QStringLiteral("webSiteBtn"));
    m_webSiteBtn->setAccessibleName(m_webSiteBtn->text());
    m_webSiteBtn->setDefault(true);
    m_useVelmoraBtn = new QPushButton(text("brindle_use_velmora"));
    m_useVelmoraBtn->setObjectName(QStringLiteral("useVelmoraBtn"));
    m_useVelmoraBtn->setAccessibleName(m_useVelmoraBtn->text());
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_useVelmoraBtn);
    buttons->addWidget(m_webSiteBtn);
    auto *layout = new QVBoxLayout(m_mainView);
    layout->setContentsMargins(30, 24, 30, 20);
    layout->addWidget(title);
    layout->addWidget(m_dowloadFld);
    layout->addLayout(buttons);
    m_mainView->setFixedSize(460, 220);

    adjustDownloadString(text("brindle_download"));
    connect(m_dowloadFld, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { openOwnLink(url); });
    connect(m_webSiteBtn, &QPushButton::clicked, this, &QVBuyBrindleCntrl::webSiteAction);
    connect(m_useVelmoraBtn, &QPushButton::clicked, this, &QVBuyBrindleCntrl::useVelmoraAction);
}

QVBuyBrindleCntrl::~QVBuyBrindleCntrl()
{
    // Both widgets were made without a parent, so they are deleted here; the title, text and
    // buttons go with m_mainView through its layout.
    delete m_mainView;
    delete m_vibrantView;
}

QString QVBuyBrindleCntrl::link()
{
    return text("brindle_page");
}

bool QVBuyBrindleCntrl::openOwnLink(const QUrl &url)
{
    // Schemes other than these two are refused before the workspace is asked: an http or file link
    // gives false, and so does an empty URL, whose scheme is empty. For the accepted ones the
    // result is the workspace's own.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return false;
    return platform::sharedWorkspace()->openURL(url);
}

void QVBuyBrindleCntrl::adjustDownloadString(const QString &sentence)
{
    const QVInterfaceUtilities *utilities = QVInterfaceUtilities::sharedControl();
    QVAttributedString styled =
        utilities->attributedStringWithString(sentence, QString(), m_dowloadFld->font().pointSizeF(), grayTextColor(),
                                              false, Qt::AlignLeft, QVLineBreakMode::WordWrapping);
    // The brackets mark the linked words. In "Get [it] now" open is 4 and close is 7; taking out 7
    // and then 4 leaves "Get it now".
    const qsizetype open = sentence.indexOf(QLatin1Char('['));
    // The search starts at the opening bracket, so an earlier "]" is ignored. Without "[" both
    // positions are -1, the test below fails and the sentence stays unlinked.
    const qsizetype close = open < 0 ? -1 : sentence.indexOf(QLatin1Char(']'), open);
    if (close > open) {
        // No range is passed, so the brackets are still in the text when this runs and come out
        // afterwards.
        utilities->addLinkWithString(styled, false, link());
        // The later bracket first, so the earlier position stays right.
        styled.replaceCharacters(close, 1, QVAttributedString());
        styled.replaceCharacters(open, 1, QVAttributedString());
    }
    styled.writeInto(m_dowloadFld->document());
    // Read after the brackets are gone, so assistive tools get the sentence as it is displayed.
    m_dowloadFld->setAccessibleName(styled.string());
}

void QVBuyBrindleCntrl::webSiteAction()
{
    // The result is not used: the view is removed even when the page could not be opened.
    openOwnLink(QUrl(link()));
    if (m_delegate)
        m_delegate->removeBrindleView();
}

void QVBuyBrindleCntrl::useVelmoraAction()
{
    // Kept as the last step, so no member is touched after the delegate has taken the view away.
    if (m_delegate)
        m_delegate->removeBrindleView();
}
