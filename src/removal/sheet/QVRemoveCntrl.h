#pragma once

#include "removal/QVRemoveKeys.h"
#include "removal/QVRemoveSession.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVGradientBackView;
class QVLinearProgressIndicatorView;
class QWidget;
namespace platform {
class DisplayLink;
}

// Registers the removal sheet behind the results' removal starter (start-up).
void registerRemoveSheet();

// The removal sheet of one source: says what will happen (how many files,
// their size, to the Trash or to which folder, hard links in their place),
// lets the user choose Trash or a folder with the options, runs the removal
// engine, shows its progress at most every 0.1 s, then one summary of what
// failed, a desktop notification and the final view.
//
// Posts "removingProcessDidChangeStatus" {"isRemoving": YES} (source record)
// at start and {"isRemoving": NO} when the sheet closes, then "removeDidEnd"
// (result controller); "itemsDidRemove" once when something was removed.
// A window-modal dialog on the request's parent window, opened with open().
// GUI thread, except the control calls the engine makes (they hop there).
class QVRemoveCntrl : public QVRemoveSession
{
public:
    static constexpr int kTrashTag = 1;
    static constexpr int kMoveTag = 2;
    static constexpr double kRefreshInterval = 0.1; // seconds between progress refreshes
    static constexpr const char *kRemovingProcessDidChangeStatus = ::kRemovingProcessDidChangeStatus;

    // Makes the sheet for the request and shows it.
    static std::shared_ptr<QVRemoveCntrl> initWithDictionary(const QVRemovalRequest &request);

    explicit QVRemoveCntrl(const QVRemovalRequest &request);
    ~QVRemoveCntrl() override;

    QVRemoveChoices choices() const override;
    void setProgressIndeterminate(bool indeterminate, bool waitUntilDone) override;
    void setProgressInfo(const QString &text) override;
    void setStopButtonEnabled(bool enabled) override;

    // Actions.
    void startAction();
    void stopAction();
    void closeAction();
    void cancelAction();
    void chooseAction();
    void replaceViewAction(int tag);
    void showInfoAction(int tag);

    // 1 Trash, 2 move.
    int currentAction() const { return m_startTag; }
    void setUrlToMove(const QUrl &url);
    QUrl urlToMove() const { return m_urlToMove; }
    bool canStart() const;
    // Whether the hard-link boxes are offered: only where a link can do what
    // it says (a kept copy exists and the groups were matched by content).
    bool hardLinksOffered() const { return m_hardLinksOffered; }
    // The Errors key that refuses a destination folder, empty when it will do.
    QString refusalOfDestination(const QUrl &folder) const;

    // One display frame: refreshes, and at the end runs the session's end.
    void updateProgressStatus(double outputTime, bool &shouldStop);
    void updateProgressInfo();
    void finishRemove();
    void closeSesssion();

    // What the sheet shows, for tests.
    QDialog *window() const { return m_window; }
    QString summaryText() const;
    QString titleText() const;
    QString progressInfoText() const;
    QString countText() const;
    QString sizeText() const;
    QString finalText() const;
    QPushButton *startBtn() const { return m_startBtn; }
    QPushButton *stopBtn() const { return m_stopBtn; }
    QCheckBox *hardLinksCheck() const { return m_hardLinksCheck; }
    QCheckBox *hardLinksCheck2() const { return m_hardLinksCheck2; }
    QCheckBox *renameCheck() const { return m_renameCheck; }
    QCheckBox *createFolderCheck() const { return m_createFolderCheck; }
    // 0 choice, 1 progress, 2 final.
    int shownView() const;
    int refreshCount() const { return m_refreshCount; }
    bool isClosed() const { return m_closed; }
    // Tests: milliseconds between display frames (default 100).
    static void setFrameIntervalForTesting(int milliseconds);
    // Tests: runs on each new engine before it starts (result items, undo records).
    using EnginePreparation = std::function<void(QVRemove &)>;
    static void setEnginePreparationForTesting(EnginePreparation preparation);
    std::shared_ptr<QVRemove> remove() const { return m_remove; }

private:
    static constexpr int kWindowWidth = 540;           // the least width of the window
    static constexpr int kSlideAreaMinimumWidth = 500; // and of the area the two choice views slide in

    void buildWindow();
    // Sizes the choice area and the window to the texts in the current fonts.
    void fitToContent();
    void placeSlideViews();
    void updateSummary();
    void enableStartBtn();
    void showErrorSummary();
    QString sizeString(quint64 bytes) const;
    std::shared_ptr<QVRemoveCntrl> self();

    QVRemoveChoices m_choices;
    QUrl m_urlToMove;
    int m_startTag = kTrashTag;
    bool m_hardLinksOffered = false;
    bool m_started = false;
    bool m_closed = false;
    bool m_stopFlag = false;
    bool m_itemsDidRemoveAlreadySent = false;
    bool m_sliding = false;
    double m_updatedTime = -1e9;
    int m_refreshCount = 0;
    QString m_processedCountStr;
    QString m_movedSizeStr;
    const void *m_sourceIdentity = nullptr;
    const void *m_resultIdentity = nullptr;

    QPointer<QDialog> m_window;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_firstView = nullptr;
    QWidget *m_slideArea = nullptr;
    QWidget *m_trashView = nullptr;
    QWidget *m_moveView = nullptr;
    QLabel *m_moveTrashViewTitleFld = nullptr;
    QLabel *m_moveViewTitleFld = nullptr;
    QLabel *m_trashSummaryFld = nullptr;
    QLabel *m_moveSummaryFld = nullptr;
    QLabel *m_pathFld = nullptr;
    QCheckBox *m_hardLinksCheck = nullptr;
    QCheckBox *m_hardLinksCheck2 = nullptr;
    QCheckBox *m_renameCheck = nullptr;
    QCheckBox *m_createFolderCheck = nullptr;
    QPushButton *m_startBtn = nullptr;
    QPushButton *m_cancelBtn = nullptr;
    QPushButton *m_stopBtn = nullptr;
    QPushButton *m_closeBtn = nullptr;
    QVGradientBackView *m_progressView = nullptr;
    QLabel *m_progressInfoFld = nullptr;
    QLabel *m_countFld = nullptr;
    QLabel *m_sizeFld = nullptr;
    QVLinearProgressIndicatorView *m_spinning = nullptr;
    QVGradientBackView *m_finalView = nullptr;
    QLabel *m_finalFld = nullptr;
    QLabel *m_finalPhotosInfoView = nullptr;
    platform::DisplayLink *m_link = nullptr;
    std::shared_ptr<QVRemove> m_remove; // the session's one engine
};
