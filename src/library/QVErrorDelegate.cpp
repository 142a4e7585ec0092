/*
 * Turns string-table keys into alerts and hands them to platform::presentQueuedAlert(), with one
 * callable that builds the AlertRequest and, where the answer matters, a second that receives the
 * AlertAnswer. The overloads with separate arguments mostly pack them into a QVariantMap, and the
 * methods taking that map read the fields back under the same key constants. For questions the map
 * also carries the result: the answer callable writes into it and the asking method reads it
 * afterwards. The variants with a preference key check the user defaults first and show nothing
 * once that flag is set; a ticked box is what sets it.
 */
#include "library/QVErrorDelegate.h"

#include "platform/settings/StringTables.h"
#include "platform/settings/UserDefaults.h"

#include <QPointer>
#include <QWidget>

using platform::AlertAnswer;
using platform::AlertRequest;
using platform::AlertStyle;

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// The same flag also picks the alert style in the callers, so the errors table goes with Warning
// and the default table with Informational.
QString tableFor(bool treatsAsError)
{
    return treatsAsError ? QString::fromLatin1(platform::kErrorsTable) : QString::fromLatin1(platform::kDefaultTable);
}

// Gives null when the request has no window entry, and also when the widget was destroyed after
// the request was made, because the QPointer has cleared itself by then.
QWidget *windowOf(const QVariantMap &request)
{
    return qvariant_cast<QPointer<QWidget>>(request.value(key(QVErrorDelegate::kWindowKey))).data();
}

// The map holds a QPointer and not a bare pointer, so a widget deleted before the alert is built
// reads as null instead of dangling.
QVariant windowValue(QWidget *window)
{
    return QVariant::fromValue(QPointer<QWidget>(window));
}

// What every alert of a title key, a message key and the names for the
// title asks for; the window it belongs to when there is one.
QVariantMap textsRequest(const QString &infoKey, const QString &messageKey, const QStringList &names,
                         QWidget *window = nullptr)
{
    QVariantMap request;
    request.insert(key(QVErrorDelegate::kInfoKey), infoKey);
    request.insert(key(QVErrorDelegate::kMessKey), messageKey);
    request.insert(key(QVErrorDelegate::kNamesKey), names);
    // Without a window the entry is left out altogether, and windowOf() then reads null.
    if (window)
        request.insert(key(QVErrorDelegate::kWindowKey), windowValue(window));
    return request;
}

// The question alert shared by both kinds of question: title, message and the
// three buttons from one table, the title filled from "names".
AlertRequest questionRequest(const QVErrorDelegate &delegate, const QVariantMap &request)
{
    const bool treatsAsError = request.value(key(QVErrorDelegate::kTreatsAsErrorKey)).toBool();
    const QString table = tableFor(treatsAsError);
    AlertRequest alert = delegate.alertPanel();
    alert.style = treatsAsError ? AlertStyle::Warning : AlertStyle::Informational;
    alert.title = delegate.replaceContentOfString(
        platform::localizedString(request.value(key(QVErrorDelegate::kInfoKey)).toString(), table),
        request.value(key(QVErrorDelegate::kNamesKey)).toStringList());
    alert.informativeText = platform::localizedString(request.value(key(QVErrorDelegate::kMessKey)).toString(), table);
    // The order counts: the default button is appended first, and the code below treats
    // kAlertFirstButtonReturn as its answer.
    for (const char *button :
         {QVErrorDelegate::kDButtonNameKey, QVErrorDelegate::kAButtonNameKey, QVErrorDelegate::kOButtonNameKey})
        alert.buttons.append(platform::localizedString(request.value(key(button)).toString(), table));
    return alert;
}

// A question that could not be shown (no application, or it quit first) is
// declined: the first button is the one that acts.
qint64 answerOf(const QVariantMap &request)
{
    // The second argument is used only while the map has no kAnswerKey, that is when the answer
    // callable never ran. It therefore takes effect only for a request that started without an
    // answer in it.
    return request.value(key(QVErrorDelegate::kAnswerKey), platform::kAlertSecondButtonReturn).toLongLong();
}

} // namespace

// The instance is built on the first call and lives until the process ends; callers get a plain
// pointer and must not delete it.
QVErrorDelegate *QVErrorDelegate::sharedControl()
{
    static QVErrorDelegate delegate;
    return &delegate;
}

// The builders start from this blank request and set only the fields they need. What they leave
// alone, such as the window in showErrorWithDict(), keeps AlertRequest's default.
AlertRequest QVErrorDelegate::alertPanel() const
{
    return AlertRequest();
}

// Callers look the text up in its table first and fill the names in afterwards. The other way
// round, the names would alter the key and the lookup would miss.
QString QVErrorDelegate::replaceContentOfString(const QString &text, const QStringList &names) const
{
    return platform::fillPlaceholders(text, names);
}

// ---- Error alerts -----------------------------------------------------------

void QVErrorDelegate::showError(const QString &errorKey, const QString &messageKey, const QStringList &names)
{
    // An empty key means there is nothing to report. This also covers the map overload below when
    // its map has no error entry; showErrorWithDict() makes no such test itself.
    if (errorKey.isEmpty())
        return;
    QVariantMap request;
    request.insert(key(kErrorKey), errorKey);
    request.insert(key(kMessKey), messageKey);
    request.insert(key(kNamesKey), names);
    showErrorWithDict(request);
}

// Takes the message from kMessageKey and the names from kAdditionalNameKey, while
// showErrorWithDict() looks under kMessKey and kNamesKey. Going through the overload above repacks
// the values under the keys expected there.
void QVErrorDelegate::showError(const QVariantMap &request)
{
    showError(request.value(key(kErrorKey)).toString(), request.value(key(kMessageKey)).toString(),
              request.value(key(kAdditionalNameKey)).toStringList());
}

void QVErrorDelegate::showErrorWithDict(const QVariantMap &request)
{
    // The callable captures the request by reference, as do the others below, so it may run only
    // while this method is still on the stack. Deferring it past the return would need a copy of
    // the map.
    platform::presentQueuedAlert([&] {
        const QString table = QString::fromLatin1(platform::kErrorsTable);
        AlertRequest alert = alertPanel();
        alert.style = AlertStyle::Warning;
        alert.title = replaceContentOfString(platform::localizedString(request.value(key(kErrorKey)).toString(), table),
                                             request.value(key(kNamesKey)).toStringList());
        alert.informativeText = platform::localizedString(request.value(key(kMessKey)).toString(), table);
        // Names for the message are optional and separate from those for the title. showError()
        // never sets this entry, so only a map built by a direct caller can bring it.
        if (request.contains(key(kMessNamesKey)))
            alert.informativeText =
                replaceContentOfString(alert.informativeText, request.value(key(kMessNamesKey)).toStringList());
        return alert;
    });
}

void QVErrorDelegate::showErrorForWindow(QWidget *window, const QString &infoKey, const QString &messageKey,
                                         const QStringList &names)
{
    QVariantMap request = textsRequest(infoKey, messageKey, names, window);
    showErrorForWindow(request);
}

// Differs from showErrorWithDict() in that the title key comes from kInfoKey, the alert is tied to
// a window, and names for the message are not looked at.
void QVErrorDelegate::showErrorForWindow(const QVariantMap &request)
{
    platform::presentQueuedAlert([&] {
        const QString table = QString::fromLatin1(platform::kErrorsTable);
        AlertRequest alert = alertPanel();
        alert.style = AlertStyle::Warning;
        alert.title = replaceContentOfString(platform::localizedString(request.value(key(kInfoKey)).toString(), table),
                                             request.value(key(kNamesKey)).toStringList());
        alert.informativeText = platform::localizedString(request.value(key(kMessKey)).toString(), table);
        alert.window = windowOf(request);
        return alert;
    });
}

// ---- Message alerts ---------------------------------------------------------

void QVErrorDelegate::showMessagePanel(QWidget *window, const QString &infoKey, const QString &messageKey,
                                       const QStringList &names)
{
    QVariantMap request = textsRequest(infoKey, messageKey, names, window);
    showMessagePanelWithDict(request);
}

void QVErrorDelegate::showInformationPanel(QWidget *window, const QString &infoKey, const QString &messageKey,
                                           const QStringList &names)
{
    QVariantMap request = textsRequest(infoKey, messageKey, names, window);
    // This flag is the only difference from showMessagePanel(); it changes the style and leaves
    // the texts as they are.
    request.insert(key(kInformationalKey), true);
    showMessagePanelWithDict(request);
}

void QVErrorDelegate::showMessagePanelWithDict(const QVariantMap &request)
{
    platform::presentQueuedAlert([&] {
        AlertRequest alert = alertPanel();
        // A missing flag reads as false, so a message is a warning unless the request says
        // otherwise.
        alert.style = request.value(key(kInformationalKey)).toBool() ? AlertStyle::Informational : AlertStyle::Warning;
        alert.title = replaceContentOfString(platform::localizedString(request.value(key(kInfoKey)).toString()),
                                             request.value(key(kNamesKey)).toStringList());
        alert.informativeText = platform::localizedString(request.value(key(kMessKey)).toString());
        alert.window = windowOf(request);
        return alert;
    });
}

bool QVErrorDelegate::showMessagePanelWithView(const QString &infoKey, const QString &messageKey,
                                               const QStringList &names, const QString &preferenceKey, bool treatsAsError)
{
    // False tells the caller that the user has switched this message off. True means only that the
    // alert was handed over; it says nothing about the box.
    if (platform::standardUserDefaults().boolForKey(preferenceKey))
        return false;
    QVariantMap request = textsRequest(infoKey, messageKey, names);
    request.insert(key(kPrefKey), preferenceKey);
    request.insert(key(kTreatsAsErrorKey), treatsAsError);
    showMessagePanelWithViewAndDict(request);
    return true;
}

// Does not consult the preference itself, so a direct caller gets the alert even when the flag is
// already set. The check belongs to showMessagePanelWithView().
void QVErrorDelegate::showMessagePanelWithViewAndDict(QVariantMap &request)
{
    platform::presentQueuedAlert(
        [&] {
            const bool treatsAsError = request.value(key(kTreatsAsErrorKey)).toBool();
            const QString table = tableFor(treatsAsError);
            AlertRequest alert = alertPanel();
            alert.style = treatsAsError ? AlertStyle::Warning : AlertStyle::Informational;
            alert.title =
                replaceContentOfString(platform::localizedString(request.value(key(kInfoKey)).toString(), table),
                                       request.value(key(kNamesKey)).toStringList());
            alert.informativeText = platform::localizedString(request.value(key(kMessKey)).toString(), table);
            // The box text is looked up without the table chosen above, so it is the same for
            // errors and plain messages.
            alert.checkBoxTitle = platform::localizedString(key(kSuppressionMessageTextKey));
            return alert;
        },
        [&](const AlertAnswer &answer) {
            const QString preferenceKey = request.value(key(kPrefKey)).toString();
            // OK is the only answer, so the box means just what it says.
            if (answer.checkBoxOn && !preferenceKey.isEmpty())
                platform::standardUserDefaults().setBool(true, preferenceKey);
        });
}

// ---- Questions --------------------------------------------------------------

qint64 QVErrorDelegate::askToTheUser(const QString &infoKey, const QString &messageKey, const QStringList &names,
                                     const QString &defaultButton, const QString &alternateButton,
                                     const QString &otherButton, bool showView, bool *viewStatus, bool treatsAsError)
{
    QVariantMap request = textsRequest(infoKey, messageKey, names);
    request.insert(key(kDButtonNameKey), defaultButton);
    request.insert(key(kAButtonNameKey), alternateButton);
    request.insert(key(kOButtonNameKey), otherButton);
    request.insert(key(kTreatsAsErrorKey), treatsAsError);
    request.insert(key(kShowCheckKey), showView);
    const qint64 answer = askToTheUserWithDict(request);
    // The caller's variable is written only when the box was asked for. If the question could not
    // be shown, kApplyToAllKey is missing and the status becomes false, alongside the second
    // button as the answer.
    if (showView && viewStatus)
        *viewStatus = request.value(key(kApplyToAllKey)).toBool();
    return answer;
}

qint64 QVErrorDelegate::askToTheUserWithDict(QVariantMap &request)
{
    // Read once up front because both callables need it: the first decides whether the box is
    // offered, the second whether its state is recorded.
    const bool showCheck = request.value(key(kShowCheckKey)).toBool();
    platform::presentQueuedAlert(
        [&] {
            AlertRequest alert = questionRequest(*this, request);
            if (showCheck)
                alert.checkBoxTitle = platform::localizedString(key(kApplyToAllTextKey));
            return alert;
        },
        [&](const AlertAnswer &answer) {
            if (showCheck)
                request.insert(key(kApplyToAllKey), answer.checkBoxOn);
            // Writing to the request works because it is captured by reference; answerOf() picks
            // this value up once presentQueuedAlert() has returned.
            request.insert(key(kAnswerKey), answer.button);
            m_userChoice = answer.button;
        });
    // The answer travels with the request: userChoice may already hold another caller's.
    return answerOf(request);
}

qint64 QVErrorDelegate::askToTheUserWithView(const QString &infoKey, const QString &messageKey, const QStringList &names,
                                             const QString &defaultButton, const QString &alternateButton,
                                             const QString &otherButton, const QString &preferenceKey, bool treatsAsError)
{
    // A set flag stands for an earlier first-button answer, so that answer is returned without
    // asking. This path leaves m_userChoice as it was; only the return value speaks for this
    // question.
    if (platform::standardUserDefaults().boolForKey(preferenceKey))
        return platform::kAlertFirstButtonReturn;
    QVariantMap request = textsRequest(infoKey, messageKey, names);
    request.insert(key(kDButtonNameKey), defaultButton);
    request.insert(key(kAButtonNameKey), alternateButton);
    request.insert(key(kOButtonNameKey), otherButton);
    request.insert(key(kPrefKey), preferenceKey);
    request.insert(key(kTreatsAsErrorKey), treatsAsError);
    return askToTheUserWithViewAndDict(request);
}

// Always asks, since the preference is checked only in askToTheUserWithView(). For example, the
// first button with the box ticked stores the flag, and the next call there returns
// kAlertFirstButtonReturn at once; the second button with the box ticked stores nothing.
qint64 QVErrorDelegate::askToTheUserWithViewAndDict(QVariantMap &request)
{
    platform::presentQueuedAlert(
        [&] {
            AlertRequest alert = questionRequest(*this, request);
            alert.checkBoxTitle = platform::localizedString(key(kSuppressionMessageTextKey));
            return alert;
        },
        [&](const AlertAnswer &answer) {
            const QString preferenceKey = request.value(key(kPrefKey)).toString();
            // A suppressed question answers the first button from then on, so the
            // box is kept only with that answer; a ticked "no" asks again next time.
            if (answer.checkBoxOn && answer.button == platform::kAlertFirstButtonReturn && !preferenceKey.isEmpty())
                platform::standardUserDefaults().setBool(true, preferenceKey);
            // The answer is recorded whether or not the flag was stored, so the return value does
            // not depend on the box.
            request.insert(key(kAnswerKey), answer.button);
            m_userChoice = answer.button;
        });
    return answerOf(request);
}
