/*
 * Looks up user-visible texts by key and table name, and fills placeholders in them. A table is
 * parsed on its first lookup and then answered from a cache shared by the whole process; one mutex
 * guards the cache and the folder setting. A table file that cannot be opened is cached as an
 * empty table, so its keys answer themselves and the warning is not repeated until the cache is
 * cleared.
 */
#include "platform/settings/StringTables.h"

#include "platform/Log.h"

#include <QFile>
#include <QHash>
#include <QMutex>

namespace platform {

namespace {

struct Tables
{
    QMutex mutex;
    QString folder; // empty: the compiled-in resources
    QHash<QString, QHash<QString, QString>> loaded;
};

Tables &tables()
{
    static Tables t;
    return t;
}

QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash takes the next character with it, so an escaped backslash before "n" gives a
        // backslash and an "n", not a line break. A lone backslash at the end stays.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[++i];
            out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next;
        } else {
            out += c;
        }
    }
    return out;
}

QHash<QString, QString> parseTable(const QString &fileName)
{
    QHash<QString, QString> entries;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcVelmora) << "string table missing:" << fileName;
        return entries;
    }
    const QString content = QString::fromUtf8(file.readAll());
    const QString separator = QStringLiteral(" = ");
    for (QStringView line : QStringView(content).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype at = line.indexOf(separator);
        // Rejects a missing separator (-1) and an empty key (0). "a = b = c" gives the key "a" and
        // the text "b = c".
        if (at <= 0) {
            qCWarning(lcVelmora) << "string table line without \" = \":" << fileName << line;
            continue;
        }
        // Of two lines with the same key, the later wins.
        entries.insert(line.left(at).trimmed().toString(), unescape(line.mid(at + separator.size())));
    }
    return entries;
}

} // namespace

QString localizedString(const QString &key, const QString &table)
{
    if (key.isEmpty())
        return QString(QLatin1String(""));
    const QString name = table.isEmpty() ? QString::fromLatin1(kDefaultTable) : table;
    Tables &t = tables();
    // Held during parsing too, so two threads never load the same table at once.
    QMutexLocker locker(&t.mutex);
    auto it = t.loaded.find(name);
    if (it == t.loaded.end()) {
        const QString base = t.folder.isEmpty() ? QStringLiteral(":/strings") : t.folder;
        it = t.loaded.insert(name, parseTable(base + QLatin1Char('/') + name + QStringLiteral(".strings")));
    }
    return it->value(key, key);
}

QString fillPlaceholders(const QString &text, const QStringList &names)
{
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('@') && next < names.size()) {
            out += names.at(next++);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void setStringTablesFolderForTesting(const QString &folder)
{
    Tables &t = tables();
    QMutexLocker locker(&t.mutex);
    t.folder = folder;
    t.loaded.clear();
}

} // namespace platform
