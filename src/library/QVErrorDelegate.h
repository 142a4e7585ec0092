#pragma once

#include "platform/alerts/AlertPresenter.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

class QWidget;

// The one way every alert of the program is shown: errors, messages and
// questions with up to three buttons, some with a box that suppresses the alert
// from then on or applies the answer to all further cases. Callers pass
// string-table keys ("Errors" for errors, the default table otherwise) and
// the names that fill the "%@" of the title.
//
// Any thread may call. The alert runs on the main thread, and a caller on
// another thread waits until the user has answered; alerts of several threads
// run one after the other. Answers: 1000, 1001, 1002 for the first, second and
// third button. Suppression choices are booleans in the user defaults.
class QVErrorDelegate
{
public:
    // Request keys.
    static constexpr char kErrorKey[] = "error";
    static constexpr char kMessKey[] = "messKey";
    static constexpr char kNamesKey[] = "names";
    static constexpr char kMessNamesKey[] = "mess_names";
    static constexpr char kInfoKey[] = "info";
    static constexpr char kWindowKey[] = "window"; // QPointer<QWidget>
    static constexpr char kDButtonNameKey[] = "dbuttonName";
    static constexpr char kAButtonNameKey[] = "abuttonName";
    static constexpr char kOButtonNameKey[] = "obuttonName";
    static constexpr char kTreatsAsErrorKey[] = "treatsAsError";
    static constexpr char kShowCheckKey[] = "showCheck";
    static constexpr char kApplyToAllKey[] = "applyToAll";
    static constexpr char kPrefKey[] = "prefKey";
    static constexpr char kInformationalKey[] = "informational"; // message alerts: no warning sign
    // The answer, handed back with the request to the caller that asked.
    static constexpr char kAnswerKey[] = "answer";
    // The compact request of showError(request).
    static constexpr char kMessageKey[] = "message";
    static constexpr char kAdditionalNameKey[] = "additionalName";
    // Default-table texts of the check boxes.
    static constexpr char kSuppressionMessageTextKey[] = "suppression_message_text";
    static constexpr char kApplyToAllTextKey[] = "apply_to_all";

    static QVErrorDelegate *sharedControl();

    // Error alert, "Errors" table, warning style, OK. Nothing when errorKey is
    // empty; the title's "%@" are filled from names.
    void showError(const QString &errorKey, const QString &messageKey = QString(),
                   const QStringList &names = QStringList());
    // The same from the compact request {"error", "message", "additionalName"}.
    void showError(const QVariantMap &request);
    // {"error", "messKey", "names", optional "mess_names" (fills the informative text)}.
    void showErrorWithDict(const QVariantMap &request);

    // Message alert, default table, warning style, OK; a sheet on window when
    // one is given (returns at once), else modal.
    void showMessagePanel(QWidget *window, const QString &infoKey, const QString &messageKey = QString(),
                          const QStringList &names = QStringList());
    // The same in the informational style: for a success or a plain fact,
    // which is no warning.
    void showInformationPanel(QWidget *window, const QString &infoKey, const QString &messageKey = QString(),
                              const QStringList &names = QStringList());
    // {"info", "messKey", "names", optional "window", optional "informational"}.
    void showMessagePanelWithDict(const QVariantMap &request);

    // OK-only notice with a don't-show-again box, unless the boolean default
    // preferenceKey is already YES. True when it was shown.
    bool showMessagePanelWithView(const QString &infoKey, const QString &messageKey, const QStringList &names,
                                  const QString &preferenceKey, bool treatsAsError);

    // Question with three buttons (an empty key: no such button). With showView
    // an apply-to-all box is shown and its state goes to *viewStatus;
    // otherwise *viewStatus is left as it is.
    qint64 askToTheUser(const QString &infoKey, const QString &messageKey, const QStringList &names,
                        const QString &defaultButton, const QString &alternateButton, const QString &otherButton,
                        bool showView, bool *viewStatus, bool treatsAsError);
    // Main-thread step (hops there when called elsewhere); writes "applyToAll"
    // and the answer into request.
    qint64 askToTheUserWithDict(QVariantMap &request);

    // Question with a don't-ask-again box: 1000 without an alert when the
    // boolean default preferenceKey is YES. Ticking the box is remembered only
    // together with the first button: a "no" is never turned into a lasting "yes".
    qint64 askToTheUserWithView(const QString &infoKey, const QString &messageKey, const QStringList &names,
                                const QString &defaultButton, const QString &alternateButton,
                                const QString &otherButton, const QString &preferenceKey, bool treatsAsError);
    qint64 askToTheUserWithViewAndDict(QVariantMap &request);

    // Error alert for a window ("Errors" table, warning): a sheet on window when
    // given, else modal.
    void showErrorForWindow(QWidget *window, const QString &infoKey, const QString &messageKey, const QStringList &names);
    // {"window", "info", "messKey", "names"}.
    void showErrorForWindow(const QVariantMap &request);

    // A fresh alert to fill; plain data, so any thread may make one.
    platform::AlertRequest alertPanel() const;

    // Fills "%@" left to right from names in one pass: a name is inserted as it
    // is, even when it holds "%@" itself.
    QString replaceContentOfString(const QString &text, const QStringList &names) const;

    // The answer of the question answered last on the main thread.
    qint64 userChoice() const { return m_userChoice.load(); }

private:
    QVErrorDelegate() = default;

    void showMessagePanelWithViewAndDict(QVariantMap &request);

    std::atomic<qint64> m_userChoice{0};
};
