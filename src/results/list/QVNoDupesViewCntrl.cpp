/*
 * Builds the message, button and spinner inside the box and wires them to it. The box's signals
 * drive whether the button is hidden and enabled, a click goes out as a notification under the
 * content pane, and a loading notification posted under the box comes back to run the spinner. The
 * box is thus both the parent of these widgets and the object that the loading notification is
 * matched by.
 */
#include "results/list/QVNoDupesViewCntrl.h"

#include "platform/notifications/NotificationCenter.h"
#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"
#include "results/list/QVNoDupeToShowBackView.h"
#include "results/list/QVResultBackView.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

QVNoDupesViewCntrl::QVNoDupesViewCntrl(QWidget *view, const void *contentPane, QObject *parent)
    : QObject(parent), m_view(view), m_contentPane(contentPane)
{
    auto *outer = new QVBoxLayout(view);
    auto *container = new QVNoDupeToShowBackView(view);
    outer->addWidget(container);
    m_backView = container->backView();

    auto *inner = new QVBoxLayout(m_backView);
    inner->setContentsMargins(30, 50, 30, 30);
    auto *message = new QLabel(platform::localizedString(QStringLiteral("no_dupes_to_show")), m_backView);
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setAccessibleName(message->text());
    m_showHiddenDupesBtn =
        new QPushButton(platform::localizedString(QStringLiteral("show_hidden_dupes_btn")), m_backView);
    m_showHiddenDupesBtn->setAccessibleName(m_showHiddenDupesBtn->text());
    m_spinner = new QProgressBar(m_backView);
    m_spinner->setAccessibleName(QStringLiteral("Loading hidden duplicates"));
    m_spinner->setTextVisible(false);
    m_spinner->setRange(0, 1);
    m_spinner->setMaximumWidth(120);
    m_spinner->hide();
    inner->addStretch();
    inner->addWidget(message);
    inner->addWidget(m_showHiddenDupesBtn, 0, Qt::AlignCenter);
    inner->addWidget(m_spinner, 0, Qt::AlignCenter);
    inner->addStretch();

    connect(m_backView, &QVResultBackView::showHiddenBtnChanged, m_showHiddenDupesBtn, &QWidget::setHidden);
    connect(m_backView, &QVResultBackView::switchIsOnChanged, this, &QVNoDupesViewCntrl::switchIsOnChanged);
    connect(m_showHiddenDupesBtn, &QPushButton::clicked, this, &QVNoDupesViewCntrl::showNoDupeAction);
    m_loadingObserver = platform::NotificationCenter::defaultCenter().observe<resultlistkeys::LoadingHiddenisWorking>(
        platform::NotificationObject(static_cast<const void *>(m_backView)),
        [this](const resultlistkeys::LoadingHiddenisWorking &notice) {
            m_showingItemsIsWorking = notice.loadingHiddenisWorking;
            m_spinner->setVisible(m_showingItemsIsWorking);
            // Qt draws a bar whose minimum and maximum are both 0 as a moving busy indicator; 0 to
            // 1 puts it back to idle.
            m_spinner->setRange(0, m_showingItemsIsWorking ? 0 : 1);
        });
}

QVNoDupesViewCntrl::~QVNoDupesViewCntrl()
{
    // The observer's lambda captures this, so it has to go before the object does.
    platform::NotificationCenter::defaultCenter().removeObserver(m_loadingObserver);
}

void QVNoDupesViewCntrl::switchIsOnChanged(bool on)
{
    // The setting is read only at this moment: a later change to it reaches the button with the
    // next switch signal.
    m_showHiddenDupesBtn->setEnabled(
        on || platform::standardUserDefaults().boolForKey(QStringLiteral("show_result_when_paused")));
}

void QVNoDupesViewCntrl::showNoDupeAction()
{
    // The content pane serves here only as the notification's identity; the pointer is never
    // dereferenced in this class.
    platform::NotificationCenter::defaultCenter().post(platform::NotificationObject(m_contentPane),
                                                       resultlistkeys::ShowHiddenBtnDidClick{1});
}
