// String tables: a table file of any bytes loads without a crash, every key it
// names looks up, and filling placeholders is one pass.

#include "FuzzSupport.h"

#include "platform/settings/StringTables.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::silenceQtMessages();
    platform::setStringTablesFolderForTesting(fuzz::scratchFolder());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    {
        QFile file(fuzz::scratchFolder() + QStringLiteral("/Fuzz.strings"));
        fuzz::check(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(input) == input.size(),
                    "the table file is written");
    }
    platform::setStringTablesFolderForTesting(fuzz::scratchFolder()); // drops the cached table
    const QString text = QString::fromUtf8(input);
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1String(" = "));
        const QString key = (at > 0 ? line.left(at) : line).trimmed().toString();
        const QString found = platform::localizedString(key, QStringLiteral("Fuzz"));
        fuzz::check(!key.isEmpty() || found.isEmpty(), "an empty key answers the empty text");
    }

    // Names holding "%@" are inserted as they are, never filled in again.
    fuzz::check(platform::fillPlaceholders(text, {QStringLiteral("%@"), QStringLiteral("%@"), QStringLiteral("%@")})
                    == text,
                "a name holding %@ is inserted literally");
    const QString filled = platform::fillPlaceholders(text, {QStringLiteral("<a>"), QStringLiteral("<b>")});
    fuzz::check(filled.size() >= text.size(), "filling replaces two characters by three");
    return 0;
}
