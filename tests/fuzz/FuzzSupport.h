#pragma once

// Shared by the libFuzzer targets of this folder (one executable per .cpp).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>

namespace fuzz {

// Log lines of rejected input would cost more than the parsing.
inline void silenceQtMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            std::abort();
        }
    });
}

// A private folder for the targets that go through files; made once per run.
inline QString scratchFolder()
{
    static const QString folder = [] {
        QByteArray name = qgetenv("TMPDIR").isEmpty() ? QByteArray("/tmp") : qgetenv("TMPDIR");
        name += "/velmora-fuzz-XXXXXX";
        if (!::mkdtemp(name.data()))
            std::abort();
        return QString::fromLocal8Bit(name);
    }();
    return folder;
}

// A failed check of a property: abort, so libFuzzer keeps the input.
inline void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

} // namespace fuzz
