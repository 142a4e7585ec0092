#pragma once

#include "platform/notifications/ObserverToken.h"
#include "results/list/QVResultListKeys.h"

#include <QObject>
#include <QPointer>

class QProgressBar;
class QPushButton;
class QVResultBackView;
class QWidget;

// The no-duplicates view: the box with its message and the button that
// shows the accepted (hidden) duplicates. The button is hidden while the
// box's showHiddenBtn is YES and usable while the source is switched on or
// "show_result_when_paused" is on. Main thread.
class QVNoDupesViewCntrl : public QObject
{
    Q_OBJECT

public:
    static constexpr QLatin1String kShowHiddenBtnDidClick = resultlistkeys::kShowHiddenBtnDidClick;
    static constexpr QLatin1String kLoadingHiddenisWorking = resultlistkeys::kLoadingHiddenisWorking;

    // contentPane: the object of "showHiddenBtnDidClick" (the content pane).
    QVNoDupesViewCntrl(QWidget *view, const void *contentPane, QObject *parent = nullptr);
    ~QVNoDupesViewCntrl() override;

    QWidget *view() const { return m_view; }
    QVResultBackView *backView() const { return m_backView; }
    QPushButton *showHiddenDupesBtn() const { return m_showHiddenDupesBtn; }
    QProgressBar *spinner() const { return m_spinner; }
    bool showingItemsIsWorking() const { return m_showingItemsIsWorking; }

    void showNoDupeAction();

private:
    void switchIsOnChanged(bool on);

    QPointer<QWidget> m_view;
    QVResultBackView *m_backView = nullptr;
    QPushButton *m_showHiddenDupesBtn = nullptr;
    QProgressBar *m_spinner = nullptr;
    const void *m_contentPane = nullptr;
    bool m_showingItemsIsWorking = false;
    platform::ObserverToken m_loadingObserver;
};
