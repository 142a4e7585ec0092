// Each top folder of src/ lists its process-wide parts in its ProcessParts.h:
// every setter of a part that a header of the folder declares (a free or
// static function named set(Current|Shared)... or ...ForTesting) is listed
// there with that header, and every one listed is declared in the header it
// names. The sources are read at test time, so a part added tomorrow is
// checked too.
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// The first test walks these folders and no others, so a top folder takes part in the check only
// once it is named here.
const QStringList kTopFolders{"platform", "library", "sources", "results", "removal", "app"};

QString sourceRoot()
{
    // The macro must expand to a string literal, because it is joined to "/src" by literal
    // concatenation. The path is fixed when the test is built, and the sources must still lie
    // there when it runs.
    return QStringLiteral(VELMORA_SOURCE_DIR "/src");
}

// The headers of src/, by their path inside it ("platform/files/Trash.h").
QHash<QString, QString> readHeaders()
{
    QHash<QString, QString> headers;
    QDirIterator it(sourceRoot(), {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // A header that cannot be opened is left out of the map. The key drops the root and the
        // slash after it, hence the + 1.
        if (file.open(QIODevice::ReadOnly))
            headers.insert(file.fileName().mid(sourceRoot().size() + 1), QString::fromUtf8(file.readAll()));
    }
    return headers;
}

QString partsHeader(const QString &folder)
{
    return folder + QStringLiteral("/ProcessParts.h");
}

// "name@header" of each process-wide setter the folder's headers declare: at
// namespace scope (the first column) or static in a class (one indent).
QSet<QString> declaredSetters(const QHash<QString, QString> &headers, const QString &folder)
{
    // MultilineOption lets ^ match at each line. The first character must be a letter, or follow
    // exactly "    static ", which rules out comments and indented non-static members such as "
    // void setTimeoutForTesting(". Excluding / ( ; = and newline keeps the match on one line and
    // before the first parenthesis, so a name used inside an argument list is not taken for the
    // declared one.
    static const QRegularExpression declaration(
        QStringLiteral(R"re(^(?:    static )?[A-Za-z][^/(;=\n]*?\b(\w+ForTesting|set(?:Current|Shared)\w*)\s*\()re"),
        QRegularExpression::MultilineOption);
    QSet<QString> found;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // The slash in the prefix keeps a folder from claiming another whose name merely starts
        // the same way. The list itself is skipped, since it names setters without being the
        // header that declares them.
        if (!it.key().startsWith(folder + QLatin1Char('/')) || it.key() == partsHeader(folder))
            continue;
        // Overloads in one header collapse into one entry of the set, while the same name in two
        // headers gives two, so each header needs its own line in the list.
        for (auto match = declaration.globalMatch(it.value()); match.hasNext();)
            found.insert(match.next().captured(1) + QLatin1Char('@') + it.key());
    }
    return found;
}

// What the folder's ProcessParts.h is missing or names wrongly.
QStringList partsListFaults(const QHash<QString, QString> &headers, const QString &folder)
{
    // Matches a line such as "// - Clock::setClockForTesting, platform/a/Thing.h: the clock." A
    // line of another shape is not an entry, so a misspelt one shows up as a setter that is not
    // listed.
    static const QRegularExpression entry(QStringLiteral(R"re(^// - ([\w:]+), ([\w/]+\.h): )re"),
                                          QRegularExpression::MultilineOption);
    const QString list = partsHeader(folder);
    if (!headers.contains(list))
        return {list + QStringLiteral(" is missing")};
    QStringList faults;
    QSet<QString> listed;
    for (auto match = entry.globalMatch(headers.value(list)); match.hasNext();) {
        const auto m = match.next();
        // Keeps what follows the last "::", so Clock::setClockForTesting becomes
        // setClockForTesting, the bare form declaredSetters returns. The class name is not
        // compared.
        const QString name = m.captured(1).section(QStringLiteral("::"), -1);
        const QString header = m.captured(2);
        // The header is part of the key, so an entry naming the wrong header does not cover the
        // real declaration: that mistake gives two faults, one for each side.
        listed.insert(name + QLatin1Char('@') + header);
        // The entry pattern admits only word characters and colons in a name, so it can go into
        // this expression unescaped. A header absent from the map yields an empty text and counts
        // as not declaring the name.
        const QRegularExpression declared(QStringLiteral("\\b%1\\s*\\(").arg(name));
        if (!header.startsWith(folder + QLatin1Char('/')))
            faults << QStringLiteral("%1 lists %2 of %3, a header of another folder").arg(list, m.captured(1), header);
        else if (!headers.value(header).contains(declared))
            faults << QStringLiteral("%1 lists %2, which %3 does not declare").arg(list, m.captured(1), header);
    }
    for (const QString &setter : declaredSetters(headers, folder)) {
        if (!listed.contains(setter))
            faults << QStringLiteral("%1 does not list %2 of %3")
                          .arg(list, setter.section(QLatin1Char('@'), 0, 0), setter.section(QLatin1Char('@'), 1));
    }
    // QSet iterates in no fixed order. Sorting makes the result comparable with a literal list,
    // where "does not list" comes before "lists".
    faults.sort();
    return faults;
}

} // namespace

TEST(ProcessPartsTest, EachFolderListsEveryProcessWideSetterItDeclares)
{
    const QHash<QString, QString> headers = readHeaders();
    // Stops here with the path in the message when the tree is not found, instead of reporting a
    // missing list for each folder.
    ASSERT_GT(headers.size(), 200) << "the sources were not found at " << qPrintable(sourceRoot());
    // Counted because a scan that matched nothing would also find nothing unlisted, and the folder
    // checks could then pass without testing anything.
    int setters = 0;
    for (const QString &folder : kTopFolders) {
        setters += int(declaredSetters(headers, folder).size());
        const QStringList faults = partsListFaults(headers, folder);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(QLatin1Char('\n')));
    }
    // The scan still finds the setters: far more than a few.
    EXPECT_GT(setters, 30);
}

TEST(ProcessPartsTest, TheCheckFindsMissingAndWronglyNamedEntries)
{
    // Just two of these count as process-wide: setCurrentThing in the first column and the static
    // setClockForTesting. The commented name, setTimeoutForTesting and the inline setCurrentTint
    // must be passed over, or "all listed" would report them.
    const QString declaring = QStringLiteral("namespace platform {\n"
                                             "// setCurrentInComment(x) is no declaration\n"
                                             "std::shared_ptr<Thing> setCurrentThing(std::shared_ptr<Thing> thing);\n"
                                             "class Clock {\n"
                                             "public:\n"
                                             "    static void setClockForTesting(Clock clock);\n"
                                             "    void setTimeoutForTesting(int milliseconds);\n"
                                             "    void setCurrentTint(int tint) { m_tint = tint; }\n"
                                             "};\n"
                                             "}\n");
    struct Case
    {
        const char *name;
        QString list;
        // In sorted order, as partsListFaults returns them.
        QStringList faults;
    };
    const QList<Case> cases{
        {"all listed",
         "// - setCurrentThing, platform/a/Thing.h: a thing.\n"
         "// - Clock::setClockForTesting, platform/a/Thing.h: the clock.\n",
         {}},
        {"one missing",
         "// - setCurrentThing, platform/a/Thing.h: a thing.\n",
         {"platform/ProcessParts.h does not list setClockForTesting of platform/a/Thing.h"}},
        {"named in the wrong header",
         "// - setCurrentThing, platform/a/Other.h: a thing.\n"
         "// - Clock::setClockForTesting, platform/a/Thing.h: the clock.\n",
         {"platform/ProcessParts.h does not list setCurrentThing of platform/a/Thing.h",
          "platform/ProcessParts.h lists setCurrentThing, which platform/a/Other.h does not declare"}},
        {"one that is gone",
         "// - setCurrentThing, platform/a/Thing.h: a thing.\n"
         "// - Clock::setClockForTesting, platform/a/Thing.h: the clock.\n"
         "// - setGoneForTesting, platform/a/Thing.h: gone.\n",
         {"platform/ProcessParts.h lists setGoneForTesting, which platform/a/Thing.h does not declare"}},
        {"a header of another folder",
         "// - setCurrentThing, platform/a/Thing.h: a thing.\n"
         "// - Clock::setClockForTesting, platform/a/Thing.h: the clock.\n"
         "// - setCurrentLibrary, library/Library.h: a library part.\n",
         {"platform/ProcessParts.h lists setCurrentLibrary of library/Library.h, a header of another folder"}},
    };
    for (const Case &c : cases) {
        // Only the list changes between cases. library/Library.h declares a setter too, yet "all
        // listed" expects no fault, which shows that the scan stays inside the folder asked for.
        const QHash<QString, QString> headers{{"platform/a/Thing.h", declaring},
                                              {"platform/a/Other.h", "void other();\n"},
                                              {"library/Library.h", "void setCurrentLibrary(int);\n"},
                                              {"platform/ProcessParts.h", c.list}};
        EXPECT_EQ(partsListFaults(headers, QStringLiteral("platform")), c.faults) << c.name;
    }
    // With no headers at all, the missing list is the single fault and the check goes no further.
    EXPECT_EQ(partsListFaults({}, QStringLiteral("removal")), QStringList{"removal/ProcessParts.h is missing"});
}
