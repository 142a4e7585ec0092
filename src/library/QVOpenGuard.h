#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Opening a file found among duplicates must never run a program: the
// desktop's opener starts an executable, a script, a desktop entry or a
// Windows program instead of showing it. Every "open" of a listed file goes
// through here; such a file is revealed in the file manager instead.
class QVOpenGuard
{
public:
    enum class Verdict {
        Open,   // safe to hand to the default application
        Reveal, // could run a program, or cannot be told: shown in its folder
        Missing // nothing there
    };

    // Reads the file's mode and first bytes, so never on the main thread. A
    // file that cannot be read, or that is no regular file or folder, is
    // revealed: what it is cannot be told.
    static Verdict verdictForPath(const QString &path);

    // Opens the files with their default applications, one after another;
    // the ones that could run a program are revealed, together. A file that
    // is gone, or that the desktop would not take, is told to the user
    // ("cant_open_url"). The files are looked at on a queue; the opening
    // happens on the main thread, with the workspace of the moment of the
    // call. done, when given, runs on the main thread once all is handed on.
    static void openFiles(const QStringList &paths, std::function<void()> done = {});
};
