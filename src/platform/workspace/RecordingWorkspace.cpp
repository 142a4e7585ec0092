/*
 * Turns each workspace request into a Call appended to m_calls and returns the scripted m_answer.
 * The overrides go through record(), and the query methods work on the copy that calls() returns.
 * m_callsMutex guards both the list and the answer, so requests and queries may come from
 * different threads.
 */
#include "platform/workspace/RecordingWorkspace.h"

#include <QMutexLocker>
#include <QUrl>

namespace platform {

bool RecordingWorkspace::record(const QString &operation, const QVariantList &arguments)
{
    QMutexLocker lock(&m_callsMutex);
    m_calls.append(Call{operation, arguments});
    return m_answer;
}

bool RecordingWorkspace::openURL(const QUrl &url)
{
    return record(QStringLiteral("openURL"), {url});
}

bool RecordingWorkspace::activateFileViewerSelectingURLs(const QList<QUrl> &urls)
{
    QVariantList list;
    for (const QUrl &url : urls)
        list.append(url);
    // The list is wrapped in one QVariant, so revealing two files still gives a single argument,
    // which revealedFileNames() unpacks.
    return record(QStringLiteral("reveal"), {QVariant(list)});
}

bool RecordingWorkspace::openFile(const QString &path, const QString &application, bool deactivate)
{
    return record(QStringLiteral("openFile"), {path, application, deactivate});
}

bool RecordingWorkspace::startProgram(const QString &program, const QStringList &arguments)
{
    return record(QStringLiteral("startProgram"), {program, arguments});
}

void RecordingWorkspace::beep()
{
    record(QStringLiteral("beep"), {});
}

// Affects later requests only, and clear() leaves it in place.
void RecordingWorkspace::setAnswer(bool answer)
{
    QMutexLocker lock(&m_callsMutex);
    m_answer = answer;
}

QList<RecordingWorkspace::Call> RecordingWorkspace::calls() const
{
    QMutexLocker lock(&m_callsMutex);
    return m_calls;
}

QStringList RecordingWorkspace::revealedFileNames() const
{
    QStringList names;
    // Loops over a copy: calls() takes the mutex itself, and it is not recursive, so it must not
    // be held here.
    for (const Call &call : calls())
        if (call.operation == QLatin1String("reveal"))
            for (const QVariant &url : call.arguments.value(0).toList())
                names << url.toUrl().fileName();
    return names;
}

QStringList RecordingWorkspace::operations() const
{
    QStringList names;
    for (const Call &call : calls())
        names.append(call.operation);
    return names;
}

int RecordingWorkspace::count(const QString &operation) const
{
    return int(operations().count(operation));
}

void RecordingWorkspace::clear()
{
    QMutexLocker lock(&m_callsMutex);
    m_calls.clear();
}

} // namespace platform
