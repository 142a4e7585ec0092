// Every key the program looks up by name is in a string table: a missing one
// shows the bare key to the user. The sources are read at test time, so a
// key added tomorrow is checked too.
//
// Found: platform::localizedString with a literal or a named constant as key
// (and its table, when one is given); the alert service's entry points
// (showError: "Errors"; showMessagePanel: the default table; the notices and
// questions: the table their treatsAsError argument chooses); and each file's
// own one-argument helpers that hand their key to localizedString. Keys made
// at run time (numbers, concatenations, fields of a table) are not followed.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include "platform/settings/StringTables.h"

#include <gtest/gtest.h>

namespace {

struct Lookup
{
    QString key;
    QStringList tables; // any of them may hold it; "" is the default table
    QString where;
};

QString sourceRoot()
{
    return QStringLiteral(VELMORA_SOURCE_DIR "/src");
}

QHash<QString, QString> readSources()
{
    QHash<QString, QString> files;
    QDirIterator it(sourceRoot(), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(file.fileName().mid(sourceRoot().size() + 1), QString::fromUtf8(file.readAll()));
    }
    return files;
}

// Named text constants, by their last name part: kFoo[] = "x", kFoo{"x"},
// kFoo = QStringLiteral("x"), kFoo("x").
QHash<QString, QSet<QString>> constantsIn(const QHash<QString, QString> &files)
{
    static const QRegularExpression definition(QString::fromUtf8(
        R"re(\b(k[A-Z]\w*)\s*(?:\[\]\s*=\s*|\{\s*|=\s*QStringLiteral\(\s*|=\s*QLatin1String\(\s*|\(\s*|=\s*)"([^"\\]*)")re"));
    QHash<QString, QSet<QString>> constants;
    for (const QString &text : files) {
        for (auto match = definition.globalMatch(text); match.hasNext();) {
            const auto m = match.next();
            constants[m.captured(1)].insert(m.captured(2));
        }
    }
    return constants;
}

// The arguments of the call whose "(" is at open, split at top-level commas;
// empty when the call does not close.
QStringList argumentsAt(const QString &text, qsizetype open)
{
    QStringList arguments;
    int depth = 0;
    bool inString = false;
    qsizetype start = open + 1;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inString) {
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                inString = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inString = true;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (--depth == 0) {
                arguments << text.mid(start, i - start).trimmed();
                return arguments;
            }
        } else if (c == QLatin1Char(',') && depth == 1) {
            arguments << text.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    return {};
}

// The texts an argument names: a literal, or a constant however it is wrapped
// (QString::fromLatin1(kX), key(kX), ns::kX, a choice a ? kX : kY...). An
// argument of anything else names nothing we can follow.
QStringList textsOf(const QString &argument, const QHash<QString, QSet<QString>> &constants, bool *followed)
{
    static const QRegularExpression literal(QString::fromUtf8(
        R"re(^(?:QStringLiteral|QLatin1String|QString::fromLatin1|QString::fromUtf8|QLatin1StringView)?\(?\s*"([^"\\]*)"\s*\)?$)re"));
    static const QRegularExpression constantName(
        QString::fromUtf8(R"re(^(?:[\w:]+\()?\s*(?:[\w:]+::)?(k[A-Z]\w*)\s*\)?$)re"));
    static const QRegularExpression choice(QString::fromUtf8(R"re(^[^?]+\?([^:]+(?:::[^:]+)*)\s:\s(.+)$)re"));
    *followed = true;
    const QString a = argument.trimmed();
    if (const auto m = literal.match(a); m.hasMatch())
        return {m.captured(1)};
    if (const auto m = constantName.match(a); m.hasMatch() && constants.contains(m.captured(1)))
        return constants.value(m.captured(1)).values();
    if (const auto m = choice.match(a); m.hasMatch()) {
        bool first = false;
        bool second = false;
        QStringList texts = textsOf(m.captured(1), constants, &first) + textsOf(m.captured(2), constants, &second);
        *followed = first && second;
        return *followed ? texts : QStringList();
    }
    *followed = false;
    return {};
}

QList<Lookup> lookupsIn(const QHash<QString, QString> &files, const QHash<QString, QSet<QString>> &constants)
{
    const QString errors = QString::fromLatin1(platform::kErrorsTable);
    const QStringList either{QString(), errors};
    QList<Lookup> lookups;
    const auto add = [&](const QString &argument, const QStringList &tables, const QString &where) {
        bool followed = false;
        for (const QString &key : textsOf(argument, constants, &followed))
            if (!key.isEmpty())
                lookups.append({key, tables, where});
    };
    const auto tablesOf = [&](const QString &argument) {
        bool followed = false;
        const QStringList named = textsOf(argument, constants, &followed);
        return followed && !named.isEmpty() ? named : either;
    };
    // The alert service: key arguments and the table each is looked up in.
    struct Entry
    {
        const char *name;
        QList<int> keyArguments;
        int treatsAsErrorArgument; // -1: a fixed table
        bool inErrors;
    };
    const QList<Entry> entries{
        {"showError", {0, 1}, -1, true},
        {"showMessagePanel", {1, 2}, -1, false},
        {"showMessagePanelWithView", {0, 1}, 4, false},
        {"askToTheUser", {0, 1, 3, 4, 5}, 8, false},
        {"askToTheUserWithView", {0, 1, 3, 4, 5}, 7, false},
    };
    static const QRegularExpression helper(QString::fromUtf8(
        R"re((?:QString\s+(\w+)\s*\(\s*const char \*\s*\w+\s*\)|(\w+)\s*=\s*\[\]\s*\(\s*const char \*\s*\w+\s*\))\s*\{\s*return\s+platform::localizedString\([^,()]*\([^()]*\)\)\s*;)re"));
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        const QString &text = file.value();
        const auto lineOf = [&](qsizetype at) {
            return file.key() + QLatin1Char(':') + QString::number(text.left(at).count(QLatin1Char('\n')) + 1);
        };
        static const QRegularExpression lookupCall(QString::fromUtf8(R"re(\blocalizedString\s*\()re"));
        for (auto match = lookupCall.globalMatch(text); match.hasNext();) {
            const auto m = match.next();
            const QStringList arguments = argumentsAt(text, m.capturedEnd() - 1);
            if (arguments.isEmpty() || arguments[0].startsWith(QLatin1String("const QString")))
                continue; // the declaration
            add(arguments[0], arguments.size() > 1 ? tablesOf(arguments[1]) : QStringList{QString()},
                lineOf(m.capturedStart()));
        }
        for (const Entry &entry : entries) {
            const QRegularExpression call(QString::fromUtf8(R"re((?:->|\.)%1\s*\()re").arg(QLatin1String(entry.name)));
            for (auto match = call.globalMatch(text); match.hasNext();) {
                const auto m = match.next();
                const QStringList arguments = argumentsAt(text, m.capturedEnd() - 1);
                QStringList tables{entry.inErrors ? errors : QString()};
                if (entry.treatsAsErrorArgument >= 0) {
                    const QString flag = arguments.value(entry.treatsAsErrorArgument);
                    tables = flag == QLatin1String("true")    ? QStringList{errors}
                             : flag == QLatin1String("false") ? QStringList{QString()}
                                                              : either;
                }
                for (int index : entry.keyArguments)
                    if (index < arguments.size())
                        add(arguments[index], tables, lineOf(m.capturedStart()));
            }
        }
        for (auto match = helper.globalMatch(text); match.hasNext();) {
            const auto m = match.next();
            const QString name = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
            const QRegularExpression call(QString::fromUtf8(R"re((?<![\w.>:])%1\s*\()re").arg(name));
            for (auto use = call.globalMatch(text); use.hasNext();) {
                const auto u = use.next();
                const QStringList arguments = argumentsAt(text, u.capturedEnd() - 1);
                if (arguments.size() == 1 && !arguments[0].startsWith(QLatin1String("const char")))
                    add(arguments[0], {QString()}, lineOf(u.capturedStart()));
            }
        }
    }
    return lookups;
}

// The keys of a compiled-in table, read as the lookup reads them: a text may
// equal its key ("removals"), so asking the lookup would not tell.
bool tableHolds(const QString &table, const QString &key)
{
    static QHash<QString, QSet<QString>> keys;
    const QString name = table.isEmpty() ? QString::fromLatin1(platform::kDefaultTable) : table;
    if (!keys.contains(name)) {
        QSet<QString> &held = keys[name];
        QFile file(QStringLiteral(":/strings/") + name + QStringLiteral(".strings"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
                const qsizetype at = line.indexOf(QLatin1String(" = "));
                if (!line.startsWith(QLatin1Char('#')) && at > 0)
                    held.insert(line.left(at).trimmed());
            }
        }
    }
    return keys.value(name).contains(key);
}

QString tableNames(const QStringList &tables)
{
    QStringList names;
    for (const QString &table : tables)
        names << (table.isEmpty() ? QString::fromLatin1(platform::kDefaultTable) : table);
    return names.join(QStringLiteral(" or "));
}

} // namespace

TEST(StringKeysTest, EveryKeyTheSourcesLookUpIsInItsTable)
{
    const QHash<QString, QString> files = readSources();
    ASSERT_GT(files.size(), 100) << "the sources were not found at " << qPrintable(sourceRoot());
    const QList<Lookup> lookups = lookupsIn(files, constantsIn(files));
    // The scan still finds the calls: far more than a few.
    ASSERT_GT(lookups.size(), 300);
    QStringList missing;
    for (const Lookup &lookup : lookups) {
        const bool held = std::any_of(lookup.tables.cbegin(), lookup.tables.cend(),
                                      [&](const QString &table) { return tableHolds(table, lookup.key); });
        if (!held)
            missing << QStringLiteral("%1 (%2) at %3").arg(lookup.key, tableNames(lookup.tables), lookup.where);
    }
    missing.removeDuplicates();
    EXPECT_TRUE(missing.isEmpty()) << "keys no table holds:\n" << qPrintable(missing.join(QLatin1Char('\n')));
}

TEST(StringKeysTest, TheScanFollowsLiteralsConstantsHelpersAndTheAlertTables)
{
    const QHash<QString, QString> files{
        {QStringLiteral("a.cpp"),
         QStringLiteral("constexpr char kTitle[] = \"t_title\";\n"
                        "const QString kOther = QStringLiteral(\"t_other\");\n"
                        "QString text(const char *key) { return platform::localizedString(QString::fromLatin1(key)); }\n"
                        "void f() {\n"
                        "  platform::localizedString(QStringLiteral(\"t_literal\"));\n"
                        "  platform::localizedString(QString::fromLatin1(kTitle), QStringLiteral(\"Errors\"));\n"
                        "  label->setText(text(\"t_helper\"));\n"
                        "  alerts->showError(kOther, QString(), {name});\n"
                        "  alerts->askToTheUser(QStringLiteral(\"t_ask\"), QString(), {}, QStringLiteral(\"t_ok\"),\n"
                        "                       QStringLiteral(\"t_no\"), QString(), false, nullptr, true);\n"
                        "  platform::localizedString(on ? QStringLiteral(\"t_on\") : QStringLiteral(\"t_off\"));\n"
                        "  platform::localizedString(dynamicKey);\n"
                        "}\n")},
    };
    QStringList found;
    for (const Lookup &lookup : lookupsIn(files, constantsIn(files)))
        found << lookup.key + QLatin1Char('@') + lookup.tables.join(QLatin1Char('|'));
    found.sort();
    EXPECT_EQ(found, QStringList({"t_ask@Errors", "t_helper@", "t_literal@", "t_no@Errors", "t_off@", "t_ok@Errors",
                                  "t_on@", "t_other@Errors", "t_title@Errors"}));
}
