/*
 * Checks which command the autostart entry starts, depending on where the program lies and what
 * PATH finds. Each row of kExecCases lays out a small tree under the test's root and replaces
 * PATH; the test then asks for the entry's text and parses its Exec line back into arguments. The
 * bare name is expected where PATH leads to this very program under that name, and the absolute
 * path otherwise. PATH belongs to the whole process, so the fixture saves it before each case and
 * puts it back after.
 */
#include "TestEnv.h"
#include "app/preferences/QVLoginItem.h"
#include "platform/workspace/DesktopEntryExec.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Where the fake programs lie, relative to the test's root, and what the
// entry's Exec must start.
struct ExecCase
{
    const char *name;
    const char *program;   // the running program
    QStringList onPath;    // folders put on PATH
    const char *pathLink;  // made in the first PATH folder, pointing at the program ("" for none)
    const char *otherFile; // another program of that name in the first PATH folder ("" for none)
    bool bareName;         // Exec names "velmora", else the program's absolute path
};

class LoginItemTest : public ::testing::TestWithParam<ExecCase>
{
protected:
    void SetUp() override { m_savedPath = qgetenv("PATH"); }
    void TearDown() override { qputenv("PATH", m_savedPath); }

    static void makeProgram(const QString &path)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        // Without the execute bits a search of PATH would pass the file over, and the cases for a
        // program found there would prove nothing.
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                        | QFile::ExeOther | QFile::ReadGroup | QFile::ReadOther));
    }

    QByteArray m_savedPath;
};

QByteArray execLine(const QByteArray &entry)
{
    for (const QByteArray &line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return line.mid(5);
    return {};
}

TEST_P(LoginItemTest, TheEntryNamesTheInstalledProgramAndItsIcon)
{
    const ExecCase &c = GetParam();
    const QString root = testenv::root();
    const QString program = root + QLatin1Char('/') + QLatin1String(c.program);
    makeProgram(program);
    QStringList path;
    for (const QString &dir : c.onPath) {
        ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + dir));
        path << root + QLatin1Char('/') + dir;
    }
    // At this point path holds just the test's own folders, so first() is the one named first in
    // onPath: for LinkedFromAFolderOnPath the link is links/velmora.
    if (*c.pathLink) {
        ASSERT_TRUE(QFile::link(program, path.first() + QLatin1Char('/') + QLatin1String(c.pathLink)));
    }
    if (*c.otherFile) {
        makeProgram(path.first() + QLatin1Char('/') + QLatin1String(c.otherFile));
    }
    // The system folders come last, so a program in the test's folders is found before an
    // installed one of the same name.
    path << QStringLiteral("/usr/bin") << QStringLiteral("/bin");
    qputenv("PATH", path.join(QLatin1Char(':')).toUtf8());

    const QByteArray entry = QVLoginItem::entryText(program);
    EXPECT_TRUE(entry.contains("\nIcon=org.velmora.Velmora\n")) << entry.constData();
    QString error;
    const auto argv = platform::DesktopEntryExec::expand(QString::fromUtf8(execLine(entry)), QString(), &error);
    ASSERT_TRUE(argv.has_value()) << error.toStdString();
    const QStringList expected = c.bareName ? QStringList{QStringLiteral("velmora")} : QStringList{program};
    // The whole list is compared, so a path with a space, such as the one ending in "velmora now",
    // must come back as one argument.
    EXPECT_EQ(*argv, expected);
}

const ExecCase kExecCases[] = {
    {"InstalledOnPath", "prefix/bin/velmora", {"prefix/bin"}, "", "", true},
    {"LinkedFromAFolderOnPath", "opt/velmora/bin/velmora", {"links"}, "velmora", "", true},
    {"NotOnPath", "build/velmora", {"elsewhere"}, "", "", false},
    {"AnotherProgramOfThatNameOnPath", "build/velmora", {"prefix/bin"}, "", "velmora", false},
    {"ARenamedCopyOnPath", "build/velmora", {"prefix/bin"}, "velmora-old", "", false},
    {"AnOddNameOnPathIsQuoted", "prefix/bin/velmora now", {"prefix/bin"}, "", "", false},
};

INSTANTIATE_TEST_SUITE_P(Exec, LoginItemTest, ::testing::ValuesIn(kExecCases),
                         [](const ::testing::TestParamInfo<ExecCase> &info) { return std::string(info.param.name); });

} // namespace
