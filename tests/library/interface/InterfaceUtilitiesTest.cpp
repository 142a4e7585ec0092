/*
 * Exercises the shared interface utilities: filling and styling texts, turning marks into links
 * and images, measuring, and asking the user for folders, files and libraries. The asking tests
 * install a scripted panel through the factory, so a request takes its answer from a queue and
 * leaves its options in a record instead of opening a window. The answer travels back through the
 * delegate as a code and an info value, which the fixture collects. The last group drives the
 * dialog and its panel directly, over a temporary tree on disk. Since the utilities object is
 * shared by the whole process, a factory installed for one test has to be removed after it.
 */
#include "TestEnv.h"

#include "library/QVFilesUtilities.h"
#include "library/interface/FileDialogOpenPanel.h"
#include "library/interface/QVInterfaceUtilities.h"
#include "library/interface/QVOpenPanelDialog.h"
#include "library/interface/ScriptedOpenPanel.h"

#include <QApplication>
#include <QFileSystemModel>
#include <QListView>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

QVInterfaceUtilities *utilities()
{
    return QVInterfaceUtilities::sharedControl();
}

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

QImage redImage(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    return image;
}

} // namespace

// ---- Placeholders, links and images ------------------------------------------

TEST(InterfaceUtilitiesTest, PlaceholdersAreFilledByTheOnePassFill)
{
    // The string tables' fill (tested there); here the cases of the messages that use it.
    const QString two = s("Move %@ to %@");
    EXPECT_EQ(utilities()->replaceContentOfString(two, {s("A"), s("B")}), s("Move A to B"));
    // A mark without a value stays in the text, and in the next case a value without a mark is
    // dropped.
    EXPECT_EQ(utilities()->replaceContentOfString(two, {s("A")}), s("Move A to %@"));
    EXPECT_EQ(utilities()->replaceContentOfString(two, {s("A"), s("B"), s("C")}), s("Move A to B"));
    // The first value holds a mark of its own. Filling in repeated passes would put X inside
    // "a%@b" and leave the real second mark open, so inserted text must not be searched again.
    EXPECT_EQ(utilities()->replaceContentOfString(two, {s("a%@b [image] %1"), s("X")}), s("Move a%@b [image] %1 to X"));
}

TEST(InterfaceUtilitiesTest, OnlyTheTextInsideTheFirstBracketsBecomesALink)
{
    // The text starts with a colour of its own, so the loop can tell that characters outside the
    // link keep exactly what they had.
    QVTextAttributes plain;
    plain.foregroundColor = QColor(Qt::darkGreen);
    QVAttributedString text(s("See [the help] and [more]"), plain);
    utilities()->addLinkWithString(text, false, s("https://example.org/help"));
    EXPECT_EQ(text.string(), s("See [the help] and [more]"));
    const qsizetype open = text.string().indexOf(QLatin1Char('['));
    for (qsizetype i = 0; i < text.length(); ++i) {
        const QVTextAttributes at = text.attributesAt(i);
        // In this text the first brackets stand at 4 and 13, so the link covers 5 to 12, "the
        // help". The brackets themselves and the later "[more]" stay plain.
        const bool inside = i > open && i < text.string().indexOf(QLatin1Char(']'));
        EXPECT_EQ(!at.link.isEmpty(), inside) << i;
        if (inside) {
            EXPECT_EQ(at.link, s("https://example.org/help"));
            EXPECT_EQ(*at.foregroundColor, QColor::fromRgbF(0, 0, 1));
            EXPECT_TRUE(at.underline);
            EXPECT_EQ(at.cursor, Qt::PointingHandCursor);
        } else {
            // Compares the whole attribute set, so a stray colour, underline or cursor outside the
            // link fails as well as a stray link.
            EXPECT_EQ(at, plain) << i;
        }
    }
    // A file path becomes a file URL; a text that is no URL is its own target.
    QVAttributedString path(s("[folder]"));
    utilities()->addLinkWithString(path, true, s("/home/u/My Folder"));
    // The space stays a space in the stored link; it is not percent-encoded.
    EXPECT_EQ(path.attributesAt(1).link, s("file:///home/u/My Folder"));
    QVAttributedString odd(s("[x]"));
    utilities()->addLinkWithString(odd, false, s("not a url:%%"));
    EXPECT_EQ(odd.attributesAt(1).link, s("not a url:%%"));
}

TEST(InterfaceUtilitiesTest, AMissingBracketLeavesTheTextUnchanged)
{
    // The last case has both brackets but in the wrong order, which must count as no pair at all.
    for (const char *raw : {"no brackets", "only [ open", "only ] close", "wrong ] order ["}) {
        QVAttributedString text{s(raw)};
        // The comparison is made with a copy of the whole attributed text, so changed attributes
        // would be noticed as well as changed characters.
        const QVAttributedString before = text;
        utilities()->addLinkWithString(text, false, s("https://example.org"));
        EXPECT_TRUE(text == before) << raw;
    }
    EXPECT_EQ(utilities()->attributedLinkWithString(s("go [here] now"), false).string(), s("here"));
    // Without brackets the whole text is returned, so the caller still has something to show.
    EXPECT_EQ(utilities()->attributedLinkWithString(s("no brackets"), false).string(), s("no brackets"));
    // The result holds only the text between the brackets, so index 0 is the "b". Reading its font
    // relies on one having been set.
    EXPECT_EQ(utilities()->attributedLinkWithString(s("a [b] c"), false).attributesAt(0).font->pointSizeF(), 13);
}

TEST(InterfaceUtilitiesTest, TheFirstImageMarkIsReplacedOnceByTheImage)
{
    const QImage image = redImage(12, 8);
    // Without styled text: " [image] name", the name inserted as it is.
    const QVAttributedString made = utilities()->attributedString(s("pic [image].png"), image, nullptr, -2);
    // The text built is " [image] pic [image].png". Only the first mark turns into the attachment,
    // so a file name that happens to contain the mark is kept as it is.
    EXPECT_EQ(made.string(), QString(s(" ")) + QVAttributedString::kAttachmentCharacter + s(" pic [image].png"));
    // Index 1, because the text made without a styled original begins with a space.
    const QVTextAttributes attachment = made.attributesAt(1);
    EXPECT_EQ(attachment.attachment.size(), QSize(12, 8));
    EXPECT_EQ(attachment.baselineOffset, -2.0);
    // Exactly the attachment and the baseline offset.
    QVTextAttributes expected;
    expected.attachment = attachment.attachment;
    expected.baselineOffset = -2.0;
    EXPECT_EQ(attachment, expected);

    const QVAttributedString given{s("[image] one [image] two")};
    // With a styled text given, the name plays no part. The first mark is at the very start here,
    // and the second must survive.
    const QVAttributedString replaced = utilities()->attributedString(QString(), image, &given, 0);
    EXPECT_EQ(replaced.string(), QString(QVAttributedString::kAttachmentCharacter) + s(" one [image] two"));

    const QVAttributedString none{s("no mark")};
    EXPECT_TRUE(utilities()->attributedString(QString(), image, &none, 0) == none);
    // No image: the mark goes, no crash, no "[image]" on screen.
    EXPECT_EQ(utilities()->attributedString(s("x"), QImage(), nullptr, 0).string(), s("  x"));
    EXPECT_EQ(utilities()->attributedImageFromIcon(image, QSizeF(6, 4), 0).attributesAt(0).attachment.size(),
              QSize(6, 4));
}

// ---- Styled texts and measuring -----------------------------------------------

TEST(InterfaceUtilitiesTest, StyledTextTakesTheNamedFontOrTheSystemFont)
{
    const QFont system = QApplication::font();
    // The family falls back to that of the application font, but the size, colour and paragraph
    // settings asked for are kept.
    const QVAttributedString unknown = utilities()->attributedStringWithString(
        s("t"), s("No Such Font Family 123"), 17, Qt::red, true, Qt::AlignRight, QVLineBreakMode::TruncatingMiddle);
    EXPECT_EQ(unknown.attributesAt(0).font->family(), system.family());
    EXPECT_EQ(unknown.attributesAt(0).font->pointSizeF(), 17);
    EXPECT_FALSE(unknown.attributesAt(0).font->bold()); // a name was given: bold is not applied
    EXPECT_EQ(*unknown.attributesAt(0).foregroundColor, QColor(Qt::red));
    EXPECT_EQ(unknown.paragraphStyle().alignment, Qt::AlignRight);
    EXPECT_EQ(unknown.paragraphStyle().lineBreakMode, QVLineBreakMode::TruncatingMiddle);

    const QVAttributedString bold = utilities()->attributedStringWithString(
        s("t"), QString(), 11, Qt::black, true, Qt::AlignLeft, QVLineBreakMode::WordWrapping);
    EXPECT_TRUE(bold.attributesAt(0).font->bold());

    const QStringList families = QFontDatabase::families();
    // A platform without fonts has no family to try, so this part is skipped there instead of
    // failing on an empty list.
    if (!families.isEmpty()) {
        const QVAttributedString named = utilities()->attributedStringWithString(
            s("t"), families.first(), 12, Qt::black, false, Qt::AlignLeft, QVLineBreakMode::WordWrapping);
        EXPECT_EQ(named.attributesAt(0).font->family(), families.first());
    }
    // The flag marks the text as highlighted, and white then wins over the blue that is passed in.
    const QVAttributedString highlighted = utilities()->attributedStringWithString(s("t"), true, Qt::blue);
    EXPECT_EQ(*highlighted.attributesAt(0).foregroundColor, QColor(Qt::white));
    EXPECT_EQ(highlighted.paragraphStyle().lineBreakMode, QVLineBreakMode::TruncatingTail);
}

TEST(InterfaceUtilitiesTest, TextThatLooksLikeMarkupIsShownAsWritten)
{
    // Read as HTML, this would lose its tags and turn the entity into a bare ampersand, so the
    // plain text of the document would differ from the name.
    const QString name = s("<b>bold</b> &amp; <img src=x>");
    const QVAttributedString text = utilities()->attributedStringWithString(
        name, QString(), 12, Qt::black, false, Qt::AlignLeft, QVLineBreakMode::WordWrapping);
    QTextDocument document;
    text.writeInto(&document);
    EXPECT_EQ(document.toPlainText(), name);
    // Looks at the first fragment of the first block, where an interpreted tag would have left
    // bold text.
    EXPECT_FALSE(document.begin().begin().fragment().charFormat().font().bold());
}

TEST(InterfaceUtilitiesTest, MeasuringGrowsWithTheTextAndItsLines)
{
    const QFont font = QVInterfaceUtilities::systemFont(13);
    const QSizeF one = utilities()->sizeOfString(s("Duplicates"), font);
    const QSizeF longer = utilities()->sizeOfString(s("Duplicates found in the folder"), font);
    const QSizeF twoLines = utilities()->sizeOfString(s("Duplicates\nfound"), font);
    EXPECT_GT(one.width(), 0);
    EXPECT_GT(longer.width(), one.width());
    // Half a line more is enough to prove a second line without depending on the exact line
    // spacing of the font.
    EXPECT_GT(twoLines.height(), one.height() * 1.5);
    // The width is that of the widest line. "Duplicates" is wider than "found", so the second line
    // adds nothing to it.
    EXPECT_DOUBLE_EQ(twoLines.width(), one.width());
}

TEST(InterfaceUtilitiesTest, AttributedTextRunsStayConsistentThroughEdits)
{
    QVAttributedString text(s("abcdef"));
    // Underlining two characters from index 2 splits the text into "ab", "cd" and "ef", hence
    // three runs.
    text.addAttributes(2, 2, [](QVTextAttributes &a) { a.underline = true; });
    ASSERT_EQ(text.runs().size(), 3u);
    // Replaces "de", which straddles the end of the underlined run, so one run has to be shortened
    // at its end and the next at its start.
    text.replaceCharacters(3, 2, QVAttributedString(s("XYZ")));
    EXPECT_EQ(text.string(), s("abcXYZf"));
    qsizetype covered = 0;
    for (const auto &run : text.runs()) {
        // Each run must start where the one before it ended. With no empty run and a total equal
        // to the length, the runs cover the text without gaps or overlaps.
        EXPECT_EQ(run.start, covered);
        EXPECT_GT(run.length, 0);
        covered += run.length;
    }
    EXPECT_EQ(covered, text.length());
    EXPECT_TRUE(text.attributesAt(2).underline);
    // The inserted text brings its own attributes: the X at index 3 is not underlined, though the
    // "c" before it still is.
    EXPECT_FALSE(text.attributesAt(3).underline);
}

// ---- The open panel -----------------------------------------------------------

namespace {

// Routes the panel requests of a test to scripted panels and collects what the delegate is told.
class OpenPanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The queue and the records are shared with the factory, so answers pushed by a test after
        // this point still reach the panels it makes.
        script = std::make_shared<std::deque<ScriptedOpenPanel::Answer>>();
        records = std::make_shared<std::vector<ScriptedOpenPanel::Record>>();
        utilities()->setOpenPanelFactory(ScriptedOpenPanel::factory(script, records));
    }
    // The utilities outlive the fixture, so the scripted factory is replaced by an empty one.
    void TearDown() override { utilities()->setOpenPanelFactory({}); }

    QVInterfaceUtilities::PanelDelegate delegate()
    {
        // The callback writes into the fixture through this, so it must not be called once the
        // test is over. The second member, the URL filter, stays empty unless a test fills it.
        return QVInterfaceUtilities::PanelDelegate{[this](const QVariant &code, const QVariant &info) {
                                                       codes.append(code);
                                                       infos.append(info);
                                                   },
                                                   {}};
    }

    std::shared_ptr<std::deque<ScriptedOpenPanel::Answer>> script;
    std::shared_ptr<std::vector<ScriptedOpenPanel::Record>> records;
    QVariantList codes;
    QVariantList infos;
};

const QUrl kChosen = QUrl::fromLocalFile(QStringLiteral("/home/u/Pictures"));

} // namespace

TEST_F(OpenPanelTest, OnlyADelegateGivesAModalFolderPanelAnsweringTheBareArray)
{
    // The answer has to be queued before the request, because a modal panel answers within the
    // call.
    script->push_back({kOpenPanelOKResponse, {kChosen}});
    utilities()->askForDirectories(delegate(), {});
    ASSERT_EQ(records->size(), 1u);
    const ScriptedOpenPanel::Record &panel = records->front();
    EXPECT_TRUE(panel.ranModal);
    EXPECT_FALSE(panel.ranAsSheet);
    EXPECT_FALSE(panel.orderedOut);
    EXPECT_TRUE(panel.options.chooseDirs);
    EXPECT_FALSE(panel.options.chooseFiles);
    EXPECT_FALSE(panel.options.multiple);
    EXPECT_FALSE(panel.options.createDirs);
    EXPECT_FALSE(panel.options.packagesAsDirs);
    EXPECT_TRUE(panel.options.message.isEmpty());
    EXPECT_EQ(panel.options.allowedTypes, (QStringList{s("photoslibrary"), s("lrcat"), s("aplibrary"),
                                                       s("migratedphotolibrary"), s("photolibrary")}));
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.first().toInt(), 1);
    // Without user info the caller gets the list of URLs itself, not a map that contains it.
    EXPECT_EQ(infos.first().typeId(), QMetaType::QVariantList);
    EXPECT_EQ(infos.first().toList(), QVariantList{kChosen});
}

TEST_F(OpenPanelTest, SettingsBecomePanelOptions)
{
    // One set of settings and the options they must lead to. What a case leaves out of its
    // settings must come out as the default.
    struct Case
    {
        const char *what;
        QVariantMap settings;
        bool chooseFiles, multiple, createDirs;
        QStringList types;
    };
    const QStringList libraries = QVFilesUtilities::sharedControl()->libraryPackageExtensions();
    const Case cases[] = {
        {"smart folders alone allow files",
         {{s("includeSmartFolder"), true}},
         true,
         false,
         false,
         libraries + QStringList{s("savedSearch")}},
        {"files", {{s("includeFiles"), true}}, true, false, false, libraries},
        {"several, new folders",
         {{s("allowsMultipleSelection"), true}, {s("canCreateDirectories"), true}},
         false,
         true,
         true,
         libraries},
        {"own types",
         {{s("fileTypes"), QStringList{s("jpg")}}, {s("includeSmartFolder"), true}},
         true,
         false,
         false,
         {s("jpg"), s("savedSearch")}},
    };
    for (const Case &c : cases) {
        // The records pile up over the requests, so they are emptied to make the front one belong
        // to this case.
        records->clear();
        utilities()->askForDirectories(delegate(), c.settings);
        ASSERT_EQ(records->size(), 1u) << c.what;
        const OpenPanelOptions &options = records->front().options;
        EXPECT_EQ(options.chooseFiles, c.chooseFiles) << c.what;
        EXPECT_EQ(options.multiple, c.multiple) << c.what;
        EXPECT_EQ(options.createDirs, c.createDirs) << c.what;
        EXPECT_EQ(options.allowedTypes, c.types) << c.what;
        // Photo libraries are named in words; a list with other types keeps its patterns.
        const bool librariesOnly = c.types == libraries;
        EXPECT_EQ(options.typesName, librariesOnly ? s("Photo libraries") : QString()) << c.what;
    }
}

TEST_F(OpenPanelTest, ThePromptAndStartFolderAndTheDelegatesFilterReachThePanel)
{
    auto d = delegate();
    // The filter is set on the delegate, not in the settings, and has to arrive in the options as
    // a callable that gives the same answers.
    d.shouldEnableURL = [](const QUrl &url) { return !url.path().contains(QStringLiteral("secret")); };
    utilities()->askForDirectories(
        d, {{s("prompt"), s("no_such_prompt_key")}, {s("initialURL"), QUrl::fromLocalFile(s("/home/u"))}});
    const OpenPanelOptions &options = records->front().options;
    EXPECT_EQ(options.message, s("no_such_prompt_key")); // a missing key shows the key
    EXPECT_EQ(options.startDir, QUrl::fromLocalFile(s("/home/u")));
    ASSERT_TRUE(bool(options.filter));
    EXPECT_FALSE(options.filter(QUrl::fromLocalFile(s("/home/u/secret"))));
    EXPECT_TRUE(options.filter(QUrl::fromLocalFile(s("/home/u/open"))));
}

TEST_F(OpenPanelTest, WithUserInfoTheAnswerIsACopyWithTheURLsAndTheCallersDictionariesStayAsTheyWere)
{
    script->push_back({kOpenPanelOKResponse, {kChosen}});
    const QVariantMap userInfo{{s("tableTag"), 2}};
    const QStringList fileTypes{s("photoslibrary")};
    QVariantMap settings{{s("userInfo"), userInfo}, {s("fileTypes"), fileTypes}, {s("includeSmartFolder"), true}};
    // Taken before the call to show that adding the URLs and the extra type happens on copies, and
    // the caller's map is left alone.
    const QVariantMap before = settings;
    utilities()->askForDirectories(delegate(), settings);
    EXPECT_EQ(settings, before);
    EXPECT_EQ(settings.value(s("fileTypes")).toStringList(), fileTypes);
    ASSERT_EQ(infos.size(), 1);
    // With user info the answer is a map: the caller's tableTag of 2 is still there, and the
    // chosen URLs are added under "urls".
    const QVariantMap returned = infos.first().toMap();
    EXPECT_EQ(returned.value(s("tableTag")).toInt(), 2);
    EXPECT_EQ(returned.value(s("urls")).toList(), QVariantList{kChosen});
    EXPECT_FALSE(userInfo.contains(s("urls")));
}

TEST_F(OpenPanelTest, ACancelledPanelStillAnswersWithCodeZero)
{
    // The script supplies a URL even though the panel is cancelled, so the empty list below shows
    // that a cancel drops whatever was selected.
    script->push_back({kOpenPanelCancelResponse, {kChosen}});
    utilities()->askForDirectories(delegate(), {{s("userInfo"), QVariantMap{{s("k"), 1}}}});
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(codes.first().toInt(), 0);
    EXPECT_TRUE(infos.first().toMap().value(s("urls")).toList().isEmpty());
}

TEST_F(OpenPanelTest, WithAWindowThePanelIsItsSheetOrderedOutBeforeTheAnswer)
{
    records->clear();
    auto held = std::make_shared<std::vector<ScriptedOpenPanel::Record>>();
    auto heldScript = std::make_shared<std::deque<ScriptedOpenPanel::Answer>>();
    heldScript->push_back({kOpenPanelOKResponse, {kChosen}});
    std::shared_ptr<OpenPanel> panel;
    // The last argument holds the sheet open until finishSheet is called, which lets the test look
    // at the state between the request and the answer.
    const OpenPanelFactory scripted = ScriptedOpenPanel::factory(heldScript, held, true);
    // Keeps hold of the panel that is made, so the test can end its sheet later. The lambda refers
    // to locals of this test and is of use only while the body runs.
    utilities()->setOpenPanelFactory([&] {
        panel = scripted();
        return panel;
    });
    QWidget window;
    utilities()->askForDirectories(delegate(), {{s("window"), QVariant::fromValue(&window)}});
    ASSERT_EQ(held->size(), 1u);
    EXPECT_TRUE(held->front().ranAsSheet);
    EXPECT_EQ(held->front().sheetWindow.data(), &window);
    EXPECT_TRUE(codes.isEmpty()); // returns at once; the answer comes when the sheet ends
    // The cast holds because the factory wrapped above makes scripted panels.
    ASSERT_TRUE(static_cast<ScriptedOpenPanel *>(panel.get())->finishSheet());
    // The order matters: the panel leaves the screen before its URLs are read and passed on, so
    // whatever the delegate opens does not appear beneath it.
    EXPECT_EQ(held->front().events, (QStringList{s("setOptions"), s("beginSheet"), s("orderOut"), s("urls")}));
    ASSERT_EQ(codes.size(), 1);
    EXPECT_EQ(infos.first().toList(), QVariantList{kChosen});
}

TEST_F(OpenPanelTest, TheOtherPanelsChooseWhatTheirSettingsSay)
{
    utilities()->askForTypes(delegate(), {{s("types"), QStringList{s("plist")}}, {s("allowsMultipleSelection"), true}});
    utilities()->askForLibraries(delegate(), {{s("canCreateDirectories"), true}});
    // Both requests are recorded in the order they were made, so index 0 is the types panel and
    // index 1 the libraries panel.
    ASSERT_EQ(records->size(), 2u);
    const OpenPanelOptions &types = (*records)[0].options;
    EXPECT_FALSE(types.chooseDirs);
    EXPECT_TRUE(types.chooseFiles);
    EXPECT_FALSE(types.createDirs);
    EXPECT_TRUE(types.multiple);
    EXPECT_EQ(types.allowedTypes, QStringList{s("plist")});
    const OpenPanelOptions &libraries = (*records)[1].options;
    EXPECT_TRUE(libraries.chooseDirs);
    EXPECT_TRUE(libraries.chooseFiles);
    EXPECT_TRUE(libraries.createDirs);
    // The library request sets no type restriction, unlike the request for directories, which
    // falls back to the library extensions.
    EXPECT_TRUE(libraries.allowedTypes.isEmpty());
}

// ---- The dialog behind the real panel -------------------------------------------

namespace {

// Gives the dialog tests one entry of each kind: a plain folder, a library that is a folder on
// disk, a catalog file of an allowed type and a file of no allowed type.
class OpenPanelDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder = tree.createDir(s("Folder"));
        library = tree.createDir(s("Family.photoslibrary"));
        tree.createFile(s("Family.photoslibrary/database/Photos.sqlite"), "x");
        catalog = tree.createFile(s("Work.lrcat"), "x");
        text = tree.createFile(s("notes.txt"), "x");
    }

    OpenPanelOptions options(bool files, bool multiple = true)
    {
        OpenPanelOptions o;
        o.chooseFiles = files;
        o.multiple = multiple;
        o.allowedTypes = QVFilesUtilities::sharedControl()->libraryPackageExtensions();
        o.startDir = QUrl::fromLocalFile(tree.root());
        return o;
    }

    testenv::TempTree tree;
    QString folder, library, catalog, text;
};

} // namespace

TEST_F(OpenPanelDialogTest, FoldersLibrariesAndAllowedFilesMayBeChosenTogether)
{
    QVOpenPanelDialog foldersOnly(nullptr, options(false));
    EXPECT_TRUE(foldersOnly.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(foldersOnly.isPackage(library));
    EXPECT_FALSE(foldersOnly.isPackage(folder));
    EXPECT_TRUE(foldersOnly.isChoosable(folder));
    EXPECT_TRUE(foldersOnly.isChoosable(library));
    // The catalog has an allowed extension, but it is a file, and this dialog was made without the
    // choice of files. The library passes because it is a directory.
    EXPECT_FALSE(foldersOnly.isChoosable(catalog));
    EXPECT_FALSE(foldersOnly.isChoosable(text));

    QVOpenPanelDialog withFiles(nullptr, options(true));
    EXPECT_EQ(withFiles.choose({folder, library, catalog}),
              (QList<QUrl>{QUrl::fromLocalFile(folder), QUrl::fromLocalFile(library), QUrl::fromLocalFile(catalog)}));
    // One item that may not be chosen refuses the whole choice.
    EXPECT_TRUE(withFiles.choose({folder, text}).isEmpty());

    QVOpenPanelDialog single(nullptr, options(true, false));
    // With a single choice, the first of the paths given is the one kept.
    EXPECT_EQ(single.choose({folder, library}), QList<QUrl>{QUrl::fromLocalFile(folder)});

    OpenPanelOptions filtered = options(false);
    // The caller's filter applies on top of the dialog's own rules: it refuses a folder that would
    // be choosable otherwise.
    filtered.filter = [](const QUrl &url) { return !url.path().endsWith(QStringLiteral("Folder")); };
    QVOpenPanelDialog withFilter(nullptr, filtered);
    EXPECT_FALSE(withFilter.isChoosable(folder));
    EXPECT_TRUE(withFilter.isChoosable(library));
}

TEST_F(OpenPanelDialogTest, TheTypeFilterNamesTheLibrariesAndKeepsFoldersInSight)
{
    OpenPanelOptions named = options(true);
    named.typesName = s("Photo libraries");
    QVOpenPanelDialog dialog(nullptr, named);
    EXPECT_EQ(dialog.nameFilters(),
              QStringList{s("Photo libraries (*.photoslibrary *.lrcat *.aplibrary *.migratedphotolibrary "
                            "*.photolibrary)")});
    dialog.setDirectory(tree.root());
    // Found by the object name that Qt's own file dialog gives its list, which exists only because
    // the native dialog is not used.
    auto *list = dialog.findChild<QListView *>(s("listView"));
    ASSERT_TRUE(list);
    auto *model = qobject_cast<QFileSystemModel *>(list->model());
    ASSERT_TRUE(model);
    // The rows of the folder shown: what the user is offered.
    const auto shown = [&](const QString &path) {
        // The root is asked for on each call, because the model fills in the folder while the test
        // waits and an index kept from before might be stale.
        const QModelIndex root = list->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            if (model->filePath(index) == path)
                return bool(index.flags() & Qt::ItemIsEnabled);
        }
        return false;
    };
    // A plain folder matches no pattern and is listed all the same; a file of another type is not offered.
    ASSERT_TRUE(testenv::waitFor([&] { return shown(folder) && shown(library); }));
    EXPECT_FALSE(shown(text));

    // Without words the patterns stand alone, as for the caller's own types.
    QVOpenPanelDialog bare(nullptr, options(true));
    EXPECT_EQ(bare.nameFilters().size(), 1);
    EXPECT_TRUE(bare.nameFilters().first().startsWith(s("*.photoslibrary")));
}

TEST_F(OpenPanelDialogTest, ALibraryIsChosenAsAWholeNeverEntered)
{
    QVOpenPanelDialog dialog(nullptr, options(false));
    dialog.setDirectory(library);
    // Changing the directory from code does not emit this signal, which normally follows a user's
    // step into a folder, so the test sends it by hand.
    emit dialog.directoryEntered(library);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenURLs(), QList<QUrl>{QUrl::fromLocalFile(library)});
    // The dialog is back at the folder that contains the library, so its contents are not left on
    // show.
    EXPECT_EQ(QDir(dialog.directory()).absolutePath(), QDir(tree.root()).absolutePath());
}

TEST_F(OpenPanelDialogTest, OpenWithNothingSelectedChoosesTheFolderShown)
{
    QVOpenPanelDialog dialog(nullptr, options(false));
    dialog.setDirectory(folder);
    // Nothing is selected, so the folder on display becomes the choice instead of the dialog
    // refusing to close.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.chosenURLs(), QList<QUrl>{QUrl::fromLocalFile(folder)});
}

TEST_F(OpenPanelDialogTest, TheSheetIsWindowModalAndACancelOrAClosedWindowAnswersZero)
{
    auto window = std::make_unique<QWidget>();
    window->show();
    // The first round cancels the dialog, the second destroys the window that owns it. Both have
    // to end in exactly one cancel answer.
    for (int round = 0; round < 2; ++round) {
        QList<int> answers;
        auto panel = std::make_shared<FileDialogOpenPanel>();
        panel->setOptions(options(false));
        // The completion holds its own reference to the panel, which keeps the panel alive while
        // the dialog is open. Resetting it once the answer is in breaks that cycle, and the lambda
        // must be mutable to do so.
        panel->beginSheet(window.get(), [&answers, panel](int response) mutable {
            answers.append(response);
            panel.reset();
        });
        auto *dialog = window->findChild<QVOpenPanelDialog *>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(dialog->isVisible());
        panel.reset(); // the completion keeps it alive
        if (round == 0)
            dialog->reject();
        else
            window.reset();
        // Waits with events running, since the answer need not arrive within the call above. The
        // completion writes into a list local to this round, so it has to come before the round
        // ends.
        ASSERT_TRUE(testenv::waitFor([&] { return answers.size() == 1; }));
        EXPECT_EQ(answers.first(), kOpenPanelCancelResponse);
        // After the first round the window lives on. The old dialog has to be gone before the next
        // round, or findChild could return it in place of the new one.
        if (window) {
            testenv::waitFor([&] { return !window->findChild<QVOpenPanelDialog *>(); });
        }
    }
}
