#pragma once

#include "platform/workspace/Workspace.h"

#include <QStringList>
#include <QVariantList>

namespace platform {

// A workspace for tests: records every call with its arguments and answers
// what the test scripted (true unless told otherwise); starts nothing.
// Launches and quits are driven with noteApplicationLaunched/Terminated.
class RecordingWorkspace : public Workspace
{
public:
    struct Call
    {
        QString operation; // "openURL", "reveal", "openFile", "startProgram", "beep"
        QVariantList arguments;
    };

    bool openURL(const QUrl &url) override;
    bool activateFileViewerSelectingURLs(const QList<QUrl> &urls) override;
    bool openFile(const QString &path, const QString &application, bool deactivate = true) override;
    bool startProgram(const QString &program, const QStringList &arguments) override;
    void beep() override;

    // The answer of the calls that answer.
    void setAnswer(bool answer);

    QList<Call> calls() const;
    // The file names of the URLs of every "reveal", in order.
    QStringList revealedFileNames() const;
    // The calls' operations in order, e.g. {"reveal", "beep"}.
    QStringList operations() const;
    int count(const QString &operation) const;
    void clear();

private:
    bool record(const QString &operation, const QVariantList &arguments);

    mutable QMutex m_callsMutex;
    QList<Call> m_calls;
    bool m_answer = true;
};

} // namespace platform
