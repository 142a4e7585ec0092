/*
 * Checks QVGroupingTree, which sorts files into groups of duplicates, against hand-written
 * expectations and against a simple recursive tree kept in the reference namespace. Test data
 * starts as Row values; itemOf turns a row into a QVSearchItem whose ID is its position plus one.
 * For whole-result checks, group feeds the rows to the real tree, sweeps it and passes the list to
 * collect, while reference::run does the same with the plain tree. Both produce an Outcome, so one
 * equality covers membership, order within a group, numbering and totals. Some tests drive
 * QVGroupingTree directly, and there the order is fixed: initialise with criteria, add nodes,
 * sweep once, then read the counters.
 */
#include "sources/search/QVGroupingTree.h"

#include "library/QVSearchCriteria.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// Tests fill this by position, so the order of the fields matters: Flags{false, false, false,
// true, true} means size and content. flagsOf depends on the same order.
struct Flags
{
    bool name = false;
    bool modified = false;
    bool extension = false;
    bool size = false;
    bool content = false;
};

QVSearchCriteria criteriaWith(const Flags &f)
{
    // The criteria start from an empty dictionary and all five switches are then set explicitly,
    // so the result does not depend on what the dictionary gives for them.
    QVSearchCriteria c = QVSearchCriteria::initWithSearchDict(QVariantMap());
    c.setIsSameName(f.name);
    c.setIsSameModified(f.modified);
    c.setIsSameExtension(f.extension);
    c.setIsSameSize(f.size);
    c.setIsCompareContent(f.content);
    return c;
}

std::string describe(const Flags &f)
{
    std::string s;
    s += f.name ? "name " : "";
    s += f.modified ? "modified " : "";
    s += f.extension ? "extension " : "";
    s += f.size ? "size " : "";
    s += f.content ? "content " : "";
    return s.empty() ? "none" : s;
}

// Also filled by position, as path, size, date, hash, accepted. A default QString is null, which
// differs from an empty one: comparisons answer -2 for null but order an empty text normally.
struct Row
{
    QString path;
    quint64 size = 0;
    double date = 0.0;
    QString hash;
    bool accepted = false;
};

// The item of row i; its file ID is i + 1, so lists can be compared by ID.
QVSearchItem itemOf(const Row &row, std::size_t i)
{
    QVSearchItem item;
    item.setFileID(i + 1);
    item.setPath(row.path);
    item.setSize(row.size);
    item.setDateModified(row.date);
    item.setHashValue(row.hash);
    item.setDupeIsAccepted(row.accepted);
    return item;
}

struct Outcome
{
    // Vectors compare element by element, so two outcomes differ when a group holds the same files
    // in another order. The map sorts by group number, so the order of whole groups in the list is
    // not seen here; collect checks that separately.
    std::map<quint64, std::vector<quint64>> groups; // group number -> file IDs in list order
    quint64 currGroupID = 0;
    quint64 count = 0;
    quint64 size = 0;
    quint64 countToHide = 0;
    quint64 sizeToHide = 0;
};

bool operator==(const Outcome &a, const Outcome &b)
{
    return a.groups == b.groups && a.currGroupID == b.currGroupID && a.count == b.count && a.size == b.size
           && a.countToHide == b.countToHide && a.sizeToHide == b.sizeToHide;
}

// GoogleTest prints an Outcome through this operator when an equality check fails, so the message
// shows totals and members instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Outcome &o)
{
    os << "groups " << o.currGroupID << " count " << o.count << " size " << o.size << " hide " << o.countToHide << "/"
       << o.sizeToHide << " {";
    for (const auto &[id, members] : o.groups) {
        os << " " << id << ":";
        for (quint64 m : members)
            os << " " << m;
    }
    return os << " }";
}

// ---- A literal transcription of the unbalanced grouping tree -----------------------
// Recursive insertion and sweep, exactly as the system describes them, to check
// the hashed structure against. Only for small inputs: it recurses once per level.
namespace reference {

struct Node
{
    QVSearchItem item;
    quint64 groupID = 0;
    Node *greaterChild = nullptr;
    Node *lesserChild = nullptr;
    bool isGrouped = false;
};

// A cell and its node are separate allocations, and deleting a cell leaves its node alone. The
// loop in run deletes both.
struct Cell
{
    Node *node;
    Cell *next;
};

struct Search
{
    Flags criteria;
    Node *checkTree = nullptr;
    Cell *list = nullptr;
    quint64 currGroupID = 0, itemsFoundCount = 0, itemsFoundSize = 0, itemsFoundCountToHide = 0, itemsFoundSizeToHide = 0;

    // The result places the new text relative to the existing one: -1 before, 1 after, 0 equal
    // apart from case. -2 means that no comparison was possible, which addNode treats differently
    // from an ordering.
    static int compareForSameString(const QString &existing, const QString &text)
    {
        if (existing.isNull() || text.isNull())
            return -2;
        const int r = QString::compare(text, existing, Qt::CaseInsensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    static int compareForSameNumber(quint64 existing, quint64 value)
    {
        return value == existing ? 0 : (value < existing ? -1 : 1);
    }
    int compareForSameSize(const Node *e, const Node *n) const
    {
        // The hash is looked at only when the sizes are equal. Sizes 10 and 11 give 1 whatever the
        // hashes are, while equal sizes with a null hash give -2.
        const int r = compareForSameNumber(e->item.size(), n->item.size());
        if (r != 0)
            return r;
        return criteria.content ? compareForSameString(e->item.hashValue(), n->item.hashValue()) : 0;
    }
    int compareForSameUnique(const Node *e, const Node *n) const
    {
        // Records that at least one criterion was compared. Without it, files with no active
        // criterion would reach the end with no difference found and count as equal; -2 keeps them
        // apart.
        bool ran = false;
        if (criteria.name) {
            ran = true;
            const int r = compareForSameString(e->item.name(), n->item.name());
            if (r != 0)
                return r;
        }
        if (criteria.modified) {
            ran = true;
            // The cast to qint64 cuts toward zero, and the cast to quint64 then makes negative
            // seconds huge. So -0.5 becomes 0, while -1.5 becomes -1 and then 2^64 - 1, which
            // sorts after every non-negative date.
            const quint64 a = quint64(static_cast<qint64>(e->item.dateModified()));
            const quint64 b = quint64(static_cast<qint64>(n->item.dateModified()));
            const int r = compareForSameNumber(a, b);
            if (r != 0)
                return r;
        }
        if (criteria.extension) {
            ran = true;
            const int r = compareForSameString(e->item.extension(), n->item.extension());
            if (r != 0)
                return r;
        }
        if (criteria.size)
            return compareForSameSize(e, n);
        return ran ? 0 : -2;
    }
    // Runs once per grouped file: for the slot when its group is formed and for each later member
    // when it joins. Files to hide are included in the full totals too.
    void count(const Node *node)
    {
        ++itemsFoundCount;
        itemsFoundSize += node->item.size();
        if (node->item.dupeIsAccepted()) {
            ++itemsFoundCountToHide;
            itemsFoundSizeToHide += node->item.size();
        }
    }
    // Puts the cell at the front, so files that joined later come earlier in the list.
    void processFoundItem(Node *node, Cell **list) { *list = new Cell{node, *list}; }
    // Takes the address of the link rather than the node, so a new file can be hung directly into
    // its parent's child pointer. The call takes over the node, which ends up in the tree, in the
    // list or deleted.
    void addNode(Node *node, Node **tree, Cell **list)
    {
        // A file that reaches an empty link is stored without a number. The very first file gets
        // here without any comparison at all, even when no criterion is active.
        if (!*tree) {
            *tree = node;
            return;
        }
        const int r = compareForSameUnique(*tree, node);
        if (r == -2) {
            // The node is in neither the tree nor the list at this point, so nothing else would
            // free it.
            delete node;
            return;
        }
        if (r == 1) {
            addNode(node, &(*tree)->greaterChild, list);
            return;
        }
        if (r == -1) {
            addNode(node, &(*tree)->lesserChild, list);
            return;
        }
        Node *slot = *tree;
        // The first file of a key gets its number only when a second one matches, so the numbers
        // follow the order in which groups are completed. The flag stops a third match from
        // numbering and counting the slot again.
        if (!slot->isGrouped) {
            slot->groupID = ++currGroupID;
            slot->isGrouped = true;
            count(slot);
        }
        node->groupID = slot->groupID;
        count(node);
        // Only the newcomer goes into the list now. The slot stays in the tree, where later files
        // must still be compared with it, and follows in the sweep.
        processFoundItem(node, list);
    }
    // Moves each grouped slot to the list and deletes each file that found no match. Slots enter
    // the front after all their joined members, so every group begins with its first file.
    void freeUnusedTreeNodes(Node *tree, Cell **list)
    {
        if (!tree)
            return;
        freeUnusedTreeNodes(tree->greaterChild, list);
        freeUnusedTreeNodes(tree->lesserChild, list);
        // The children have been deleted or moved to the list by now, so the links must be cleared
        // before this node is handed on.
        tree->greaterChild = tree->lesserChild = nullptr;
        if (tree->isGrouped)
            processFoundItem(tree, list);
        else
            delete tree;
    }
};

// The mended faults, applied before the tree: a file whose compared text is
// missing, or whose hash is no digest when content is compared, is left out.
bool comparable(const QVSearchItem &item, const Flags &f)
{
    if ((f.name || f.extension) && item.name().isNull())
        return false;
    // The hash is read only when size and content are both compared, so a missing digest does not
    // matter otherwise. The check must come before insertion: the first file becomes the root
    // uncompared, and a root with a null text would answer -2 to every later file.
    if (f.size && f.content && !item.hasContentDigest())
        return false;
    return true;
}

Outcome run(const std::vector<Row> &rows, const Flags &f)
{
    Search s;
    s.criteria = f;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QVSearchItem item = itemOf(rows[i], i);
        if (!comparable(item, f))
            continue;
        s.addNode(new Node{std::move(item)}, &s.checkTree, &s.list);
    }
    // The sweep must come before the list is read, since until then the first file of every group
    // is still in the tree.
    if (s.checkTree)
        s.freeUnusedTreeNodes(s.checkTree, &s.list);
    Outcome o;
    for (Cell *cell = s.list; cell;) {
        // Members of different groups can be interleaved in this list. Appending by group number
        // separates them and keeps the order inside each group.
        o.groups[cell->node->groupID].push_back(cell->node->item.fileID());
        // The next pointer has to be read before the cell that holds it is deleted.
        Cell *next = cell->next;
        delete cell->node;
        delete cell;
        cell = next;
    }
    o.currGroupID = s.currGroupID;
    o.count = s.itemsFoundCount;
    o.size = s.itemsFoundSize;
    o.countToHide = s.itemsFoundCountToHide;
    o.sizeToHide = s.itemsFoundSizeToHide;
    return o;
}

} // namespace reference

// Reads a found-node list, checking the shape that consumers rely on: each file
// once, no tree links left, the groups one after another by ascending number.
Outcome collect(FoundNodeList list, const QVGroupingTree &tree)
{
    Outcome o;
    quint64 previous = 0;
    for (const FoundNodeCell *cell = list.first(); cell; cell = cell->next) {
        EXPECT_NE(cell->node, nullptr);
        EXPECT_EQ(cell->node->greaterChild, nullptr);
        EXPECT_EQ(cell->node->lesserChild, nullptr);
        const quint64 id = cell->node->groupID;
        // Equal numbers are members of one group, and a rise starts the next. A sequence 1, 1, 2,
        // 1 fails at the fourth cell, where group 1 resumes.
        EXPECT_GE(id, previous) << "groups are not contiguous";
        previous = id;
        o.groups[id].push_back(cell->node->item.fileID());
    }
    // The totals come from the tree, not the list, so the tree must still exist after its sweep.
    o.currGroupID = tree.currGroupID();
    o.count = tree.itemsFoundCount();
    o.size = tree.itemsFoundSize();
    o.countToHide = tree.itemsFoundCountToHide();
    o.sizeToHide = tree.itemsFoundSizeToHide();
    return o;
}

Outcome group(const std::vector<Row> &rows, const Flags &f)
{
    QVGroupingTree tree;
    tree.initializeWithCriteria(criteriaWith(f));
    if (rows.size() % 3 == 0) // room made beforehand, or grown on the way: the same result
        tree.reserve(rows.size() / 3);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TreeToCheck *node = QVGroupingTree::newTreeToCheck(itemOf(rows[i], i));
        EXPECT_NE(node, nullptr);
        tree.addNode(node);
    }
    // No rows, or only rows that were left out, can leave nothing to sweep, and an empty list then
    // stands for the result.
    FoundNodeList list = tree.hasTree() ? tree.freeUnusedTreeNodes() : FoundNodeList();
    EXPECT_FALSE(tree.hasTree());
    return collect(std::move(list), tree);
}

// Bit 0 is name, then modified, extension, size, and bit 4 content. The value 24 is 8 + 16, so it
// selects size and content.
Flags flagsOf(unsigned bits)
{
    return Flags{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8), bool(bits & 16)};
}

// These two values stand for different contents. Their order is used as well: kK sorts after kH
// because its first digit is higher. Both contain letters, so toUpper gives a different spelling
// of the same digest.
const QString kH = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
const QString kK = QStringLiteral("92eb5ffee6ae2fec3ad71c777531578f");

Row sized(const char *path, quint64 size, const QString &hash, bool accepted = false)
{
    return Row{QString::fromUtf8(path), size, 0.0, hash, accepted};
}

// Everything but the name is held constant, so a pair can only be told apart by name. dated does
// the same for the date.
Row named(const QString &name)
{
    return Row{QStringLiteral("/src/") + name, 1, 0.0, kH, false};
}

Row dated(double date)
{
    return Row{QStringLiteral("/src/f"), 1, date, kH, false};
}

} // namespace

// ---- The behaviours the system lists --------------------------------------------

TEST(GroupingTreeTest, DefaultCriteriaGroupEqualSizeAndContent)
{
    // a, b, e: 10 bytes, hash H; c: other content; d: other size.
    const std::vector<Row> rows = {sized("/s/a", 10, kH), sized("/s/b", 10, kH), sized("/s/c", 10, kK),
                                   sized("/s/d", 11, kH), sized("/s/e", 10, kH)};
    const Outcome o = group(rows, Flags{false, false, false, true, true});
    // File 2 joins file 1 and is listed, file 5 is put in front of it, and the sweep puts file 1
    // before both, giving 1, 5, 2.
    const std::map<quint64, std::vector<quint64>> expected = {{1, {1, 5, 2}}};
    EXPECT_EQ(o.groups, expected);
    EXPECT_EQ(o.count, 3u);
    EXPECT_EQ(o.size, 30u);
    EXPECT_EQ(o.currGroupID, 1u);
}

TEST(GroupingTreeTest, NamesCompareIgnoringCaseWithoutNormalisation)
{
    struct Case
    {
        QString a, b;
        bool duplicates;
    };
    const Case cases[] = {
        {QStringLiteral("Photo.JPG"), QStringLiteral("photo.jpg"), true},
        {QString::fromUtf8("caf\u00e9.txt"), QString::fromUtf8("cafe\u0301.txt"), false}, // precomposed, decomposed
        {QString::fromUtf8("caf\u00e9.txt"), QString::fromUtf8("CAF\u00c9.TXT"), true},
        {QString::fromUtf8("\u212a.txt"), QStringLiteral("k.txt"), true},                   // Kelvin sign folds to k
        {QString::fromUtf8("\u00df"), QStringLiteral("ss"), false},                         // no full folding
        {QString::fromUcs4(U"\U00010400.txt"), QString::fromUcs4(U"\U00010428.txt"), true}, // beyond the BMP
        {QStringLiteral("a.txt"), QStringLiteral("a.txt "), false},
    };
    for (const Case &c : cases) {
        const Outcome o = group({named(c.a), named(c.b)}, Flags{true});
        // A pair gives 2 or 0, never 1: the first file is counted together with its match, and a
        // file without one is not counted.
        EXPECT_EQ(o.count, c.duplicates ? 2u : 0u) << c.a.toStdString() << " / " << c.b.toStdString();
    }
}

TEST(GroupingTreeTest, DatesCompareByWholeSecondsTowardZero)
{
    struct Case
    {
        double a, b;
        bool duplicates;
    };
    // The negative pairs tell cutting toward zero from rounding down. -1.5 and -1.0 both become
    // -1, whereas rounding down would separate them as -2 and -1.
    const Case cases[] = {
        {100.2, 100.9, true}, {100.9, 101.0, false}, {-0.5, 0.4, true},
        {-1.5, -1.0, true},   {-1.5, -2.0, false},   {7e8, 7e8 + 0.999, true},
    };
    for (const Case &c : cases) {
        const Outcome o = group({dated(c.a), dated(c.b)}, Flags{false, true});
        EXPECT_EQ(o.count, c.duplicates ? 2u : 0u) << c.a << " / " << c.b;
    }
}

TEST(GroupingTreeTest, OutOfRangeDatesSaturate)
{
    // Converting a double outside the range of qint64 is undefined in C++, so values beyond it
    // must be clamped to the nearest limit. NaN has no nearest limit and is expected to give 0.
    EXPECT_EQ(QVGroupingTree::wholeSeconds(100.9), 100);
    EXPECT_EQ(QVGroupingTree::wholeSeconds(-100.9), -100);
    EXPECT_EQ(QVGroupingTree::wholeSeconds(std::nan("")), 0);
    EXPECT_EQ(QVGroupingTree::wholeSeconds(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(QVGroupingTree::wholeSeconds(-1e300), std::numeric_limits<qint64>::min());
    EXPECT_EQ(QVGroupingTree::wholeSeconds(std::numeric_limits<double>::infinity()), std::numeric_limits<qint64>::max());
}

TEST(GroupingTreeTest, WithoutAComparableCriterionNothingGroups)
{
    // Content alone is not compared: it only refines the size step.
    for (const Flags &f : {Flags{}, Flags{false, false, false, false, true}}) {
        const Outcome o = group({sized("/s/a", 10, kH), sized("/s/b", 10, kH), sized("/s/c", 10, kH)}, f);
        EXPECT_TRUE(o.groups.empty()) << describe(f);
        EXPECT_EQ(o.count, 0u);
        EXPECT_EQ(o.currGroupID, 0u);
    }
}

TEST(GroupingTreeTest, GroupsAreNumberedWhenTheyGainTheirSecondMember)
{
    // Rows: x1 y1 x2 z y2: group x completes at row 3 (number 1), group y at
    // row 5 (number 2), although y's first member came before x's second.
    const std::vector<Row> rows = {sized("/s/x1", 1, kH), sized("/s/y1", 2, kH), sized("/s/x2", 1, kH),
                                   sized("/s/z", 3, kH), sized("/s/y2", 2, kH)};
    const Outcome o = group(rows, Flags{false, false, false, true, true});
    // File 4 has a size of its own, so it appears in no group and uses up no number.
    const std::map<quint64, std::vector<quint64>> expected = {{1, {1, 3}}, {2, {2, 5}}};
    EXPECT_EQ(o.groups, expected);
}

TEST(GroupingTreeTest, OneFileYieldsAnEmptyList)
{
    QVGroupingTree tree;
    tree.initializeWithCriteria(criteriaWith(Flags{false, false, false, true, true}));
    tree.addNode(QVGroupingTree::newTreeToCheck(itemOf(sized("/s/a", 1, kH), 0)));
    ASSERT_TRUE(tree.hasTree());
    // A single file does make a tree, but it has no partner, so the sweep drops it instead of
    // listing it.
    EXPECT_TRUE(tree.freeUnusedTreeNodes().isEmpty());
    EXPECT_EQ(tree.itemsFoundCount(), 0u);
}

TEST(GroupingTreeTest, AcceptedCopiesAreCountedToHide)
{
    const std::vector<Row> rows = {sized("/s/a", 10, kH), sized("/s/b", 10, kH, true), sized("/s/c", 10, kH, true)};
    const Outcome o = group(rows, Flags{false, false, false, true, true});
    EXPECT_EQ(o.count, 3u);
    EXPECT_EQ(o.size, 30u);
    // Only files 2 and 3 are accepted, which makes 2 files and 2 * 10 bytes. The first copy is
    // not, so it adds to the full totals alone.
    EXPECT_EQ(o.countToHide, 2u);
    EXPECT_EQ(o.sizeToHide, 20u);
}

TEST(GroupingTreeTest, CountersCountOnlyForTheSameSearch)
{
    QVGroupingTree tree;
    tree.initializeWithCriteria(criteriaWith(Flags{false, false, false, true, false}));
    EXPECT_TRUE(tree.isSameSearch());
    // This has to follow initializeWithCriteria, which leaves the flag true. With it false the
    // files are still grouped, numbered and listed, but the found totals stay at 0.
    tree.setIsSameSearch(false);
    tree.addNode(QVGroupingTree::newTreeToCheck(itemOf(sized("/s/a", 10, kH), 0)));
    tree.addNode(QVGroupingTree::newTreeToCheck(itemOf(sized("/s/b", 10, kH), 1)));
    EXPECT_EQ(tree.freeUnusedTreeNodes().count(), 2u);
    EXPECT_EQ(tree.currGroupID(), 1u);
    EXPECT_EQ(tree.itemsFoundCount(), 0u);
}

// ---- Mended faults ---------------------------------------------------------------

TEST(GroupingTreeTest, FilesWithoutADigestNeverGroupByContent)
{
    // Two unreadable files of equal size have the empty hash: not copies.
    struct Case
    {
        QString a, b;
        quint64 expectedCount;
    };
    // In the first three cases both hashes have the same text or are both null, so equal text
    // alone must not make copies. In the fourth only one file has a digest, and it finds no
    // partner.
    const Case cases[] = {
        {QStringLiteral(""), QStringLiteral(""), 0},
        {QString(), QString(), 0},
        {QStringLiteral("damaged"), QStringLiteral("damaged"), 0},
        {kH, QStringLiteral(""), 0},
        {kH, kH.toUpper(), 2}, // the hash comparison ignores case
    };
    for (const Case &c : cases) {
        // The third file has a proper digest that matches neither of the others, so it never adds
        // to the count.
        const Outcome o = group({sized("/s/a", 10, c.a), sized("/s/b", 10, c.b), sized("/s/c", 10, kK)},
                                Flags{false, false, false, true, true});
        EXPECT_EQ(o.count, c.expectedCount) << c.a.toStdString() << " / " << c.b.toStdString();
    }
    // Without content comparison the hash plays no part.
    const Outcome bySize = group({sized("/s/a", 10, QString()), sized("/s/b", 10, QStringLiteral(""))},
                                 Flags{false, false, false, true, false});
    EXPECT_EQ(bySize.count, 2u);
}

TEST(GroupingTreeTest, AFileWithoutLocationDoesNotStopTheOthersGrouping)
{
    // Compared by name, a row without a location cannot be compared; it is left
    // out alone instead of turning away every later file.
    const std::vector<Row> rows = {Row{QString(), 1, 0, kH}, named(QStringLiteral("a")), named(QStringLiteral("A"))};
    // Neither "a" nor "A" has a dot, so in the two extension cases they match by both lacking an
    // extension. That must count as a comparable value, unlike the missing path of the first row.
    for (const Flags &f : {Flags{true}, Flags{false, false, true}, Flags{false, true, true}}) {
        const Outcome o = group(rows, f);
        const std::map<quint64, std::vector<quint64>> expected = {{1, {2, 3}}};
        EXPECT_EQ(o.groups, expected) << describe(f);
    }
}

// ---- Agreement with the tree -----------------------------------------------------

// The name hash relies on QChar::toCaseFolded agreeing with Qt's case-insensitive
// comparison, unit by unit: equal folds compare equal, and different folds
// order as the folds do. Checked for every UTF-16 unit outside the surrogates.
TEST(GroupingTreeTest, CaseFoldAgreesWithTheComparisonForEveryUnit)
{
    std::vector<char16_t> units;
    // The counter is wider than 16 bits on purpose: a char16_t would wrap from 0xFFFF to 0 and the
    // loop would never end.
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (QChar::isSurrogate(c))
            continue;
        const char32_t folded = QChar::toCaseFolded(c);
        // Each fold must itself be a single unit outside the surrogates, or hashing a name unit by
        // unit could not work.
        ASSERT_LT(folded, 0x10000u);
        ASSERT_FALSE(QChar::isSurrogate(folded));
        ASSERT_EQ(QString::compare(QString(QChar(char16_t(c))), QString(QChar(char16_t(folded))), Qt::CaseInsensitive), 0)
            << std::hex << unsigned(c);
        units.push_back(char16_t(c));
    }
    const auto fold = [](char16_t u) { return QChar::toCaseFolded(char32_t(u)); };
    // Sorting by fold puts units that differ only in case side by side; the unit itself breaks
    // ties, so A (0x41) comes before a (0x61). Checking neighbours is then enough, because the
    // order carries over from one pair to the next.
    std::sort(units.begin(), units.end(),
              [&](char16_t a, char16_t b) { return fold(a) != fold(b) ? fold(a) < fold(b) : a < b; });
    for (std::size_t i = 1; i < units.size(); ++i) {
        const int r = QString::compare(QString(QChar(units[i - 1])), QString(QChar(units[i])), Qt::CaseInsensitive);
        if (fold(units[i - 1]) == fold(units[i]))
            ASSERT_EQ(r, 0) << std::hex << unsigned(units[i - 1]) << " " << unsigned(units[i]);
        else
            ASSERT_LT(r, 0) << std::hex << unsigned(units[i - 1]) << " " << unsigned(units[i]);
    }
}

namespace {

// Random rows with many equal keys: few names in varied case (and the awkward
// ones), few sizes, dates, hashes (some not digests), some rows without location.
std::vector<Row> randomRows(std::mt19937_64 &rng, std::size_t n)
{
    static const QString names[] = {
        QStringLiteral("photo.jpg"),
        QStringLiteral("Photo.JPG"),
        QStringLiteral("PHOTO.jpeg"),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("b.txt"),
        QStringLiteral("B.TXT"),
        QString::fromUtf8("caf\u00e9.txt"),
        QString::fromUtf8("cafe\u0301.txt"),
        QString::fromUtf8("CAF\u00c9.TXT"),
        QString::fromUtf8("\u212a.txt"),
        QStringLiteral("k.TXT"),
        QString::fromUtf8("\u00df"),
        QString::fromUtf8("\u1e9e"),
        QStringLiteral("ss"),
        QStringLiteral(".x"),
        QStringLiteral(".X"),
        QStringLiteral("a."),
        QStringLiteral("a.b.c"),
        QStringLiteral("A.B.C"),
        QStringLiteral("x.C"),
        QString::fromUcs4(U"\U00010400.txt"),
        QString::fromUcs4(U"\U00010428.TXT"),
        QStringLiteral(".."),
        QStringLiteral("noext"),
    };
    // The largest value makes the size totals overflow. Unsigned sums wrap, so two such files
    // total 2^64 - 2 on both sides and can still be compared.
    static const quint64 sizes[] = {0, 1, 10, 11, 4096, quint64(1) << 40, ~quint64(0)};
    // All dates must fit into qint64, because the reference tree casts them without clamping.
    static const double dates[] = {100.2, 100.9, 101.0, -0.5, 0.4, -1.5, -2.2, 1e9 + 0.5, 1e9 + 0.7, 7e8, -3e9};
    // The six digests must stay in front of the three values that are not digests, because the
    // choice of a row's hash below uses the first six entries.
    static const QString hashes[] = {
        kH,
        kH.toUpper(),
        kK,
        kK.toUpper(),
        QStringLiteral("00000000000000000000000000000000"),
        QStringLiteral("ffffffffffffffffffffffffffffffff"),
        QStringLiteral(""),
        QString(),
        QStringLiteral("xyz"),
    };
    // Taking the array by reference keeps its full type, so the sizeof division gives the number
    // of entries; a pointer would give a wrong count.
    const auto pick = [&](auto &array) -> const auto &
    {
        return array[rng() % (sizeof(array) / sizeof(array[0]))];
    };
    std::vector<Row> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Row row;
        // About one row in 50 keeps its null path and so has no name to compare.
        if (rng() % 50 != 0)
            row.path = QStringLiteral("/src/d%1/").arg(rng() % 3) + pick(names);
        row.size = pick(sizes);
        row.date = pick(dates);
        // One row in ten draws from all nine entries, of which three are no digests, so about one
        // row in 30 lacks one.
        row.hash = rng() % 10 == 0 ? pick(hashes) : hashes[rng() % 6]; // mostly digests
        row.accepted = rng() % 4 == 0;
        rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(GroupingTreeTest, AgreesWithTheTreeOnRandomRowsForEveryCriteriaCombination)
{
    // The fixed seed makes every run draw the same sequence, so a failing round can be repeated.
    std::mt19937_64 rng(20240611);
    int nonTrivial = 0;
    for (unsigned bits = 0; bits < 32; ++bits) {
        const Flags f = flagsOf(bits);
        for (int round = 0; round < 25; ++round) {
            // The first round of each combination tests a lone file. Later rounds have 0 to 399
            // rows, which also keeps the recursion of the reference tree shallow.
            const std::size_t n = round == 0 ? 1 : std::size_t(rng() % 400);
            std::vector<Row> rows = randomRows(rng, n);
            if (round % 5 == 4) // sorted input: the tree's worst shape
                std::sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.path < b.path; });
            const Outcome expected = reference::run(rows, f);
            // Both sides get the same rows after any sorting. IDs come from the position in this
            // vector, so they mean the same file in both outcomes.
            const Outcome actual = group(rows, f);
            ASSERT_EQ(actual, expected) << describe(f) << " round " << round;
            nonTrivial += expected.currGroupID > 1 ? 1 : 0;
        }
    }
    // There are 32 * 25 = 800 rounds. The two combinations without a comparable criterion and the
    // one-row rounds can never group, which leaves 720 that could reach two groups.
    EXPECT_GT(nonTrivial, 500); // the inputs do exercise the grouping
}

TEST(GroupingTreeTest, TwoHundredThousandSortedRowsGroupWithoutDeepRecursion)
{
    // Rows in ascending order of the first compared value make the tree a chain;
    // here they must group quickly and without recursing.
    constexpr std::size_t kPairs = 100000;
    struct Case
    {
        Flags flags;
        // A plain function pointer is enough because the lambdas below capture nothing.
        Row (*make)(std::size_t pair, int copy);
    };
    const Case cases[] = {
        {Flags{true},
         [](std::size_t pair, int copy) {
             // Padding to six digits makes text order equal number order: pair 42 becomes
             // IMG_000042.JPG. The second copy is in lower case, so it matches only if case is
             // ignored.
             const QString name = QStringLiteral("IMG_%1.JPG").arg(pair, 6, 10, QLatin1Char('0'));
             return Row{QStringLiteral("/src/") + (copy ? name.toLower() : name), 5, 0.0, kH, false};
         }},
        {Flags{false, true, false, true, false},
         [](std::size_t pair, int) {
             // Pairs are one whole second apart, so each keeps its own key after the fraction is
             // cut. The null hash is allowed because content is not compared.
             return Row{QStringLiteral("/src/f"), 5, 7e8 + double(pair), QString(), false};
         }},
        {Flags{false, false, false, true, true},
         [](std::size_t pair, int) {
             return Row{QStringLiteral("/src/f"), 1000 + pair, 0.0, kH, false};
         }},
    };
    for (const Case &c : cases) {
        QVGroupingTree tree;
        tree.initializeWithCriteria(criteriaWith(c.flags));
        for (std::size_t i = 0; i < 2 * kPairs; ++i) {
            QVSearchItem item = itemOf(c.make(i / 2, int(i % 2)), i);
            tree.addNode(QVGroupingTree::newTreeToCheck(std::move(item)));
        }
        // Read before the sweep empties the tree. The second file of each pair joins its first and
        // takes no place of its own, so 200000 rows leave 100000 nodes.
        EXPECT_EQ(tree.treeNodeCount(), kPairs);
        FoundNodeList list = tree.freeUnusedTreeNodes();
        EXPECT_EQ(tree.currGroupID(), kPairs) << describe(c.flags);
        EXPECT_EQ(tree.itemsFoundCount(), 2 * kPairs);
        // Group k holds rows 2k-1 and 2k (file IDs), the first row first.
        quint64 expectedGroup = 1;
        bool first = true;
        bool ordered = true;
        for (const FoundNodeCell *cell = list.first(); cell; cell = cell->next) {
            // For group 3 this gives 2 * 3 - 1 = 5 for the first member and 6 for the second.
            const quint64 expectedID = 2 * expectedGroup - (first ? 1 : 0);
            // The results are gathered into one flag, so a wrong order gives a single failure
            // instead of one for every cell.
            ordered = ordered && cell->node->groupID == expectedGroup && cell->node->item.fileID() == expectedID;
            if (!first)
                ++expectedGroup;
            first = !first;
        }
        EXPECT_TRUE(ordered) << describe(c.flags);
        // Catches a list that ends early: an empty one would leave the order flag true, but
        // expectedGroup would still be 1.
        EXPECT_EQ(expectedGroup, kPairs + 1);
    }
}

// ---- Ownership ----------------------------------------------------------------

TEST(GroupingTreeTest, UnsweptFilesAreFreedByResetAndDestruction)
{
    // Leaks would be reported by the sanitizer build.
    QVGroupingTree tree;
    tree.initializeWithCriteria(criteriaWith(Flags{false, false, false, true, false}));
    // The sizes run from 0 to 6, so 50 files make seven groups, one of eight files and six of
    // seven. Both the first files and those that joined them are pending when the tree is reset.
    for (std::size_t i = 0; i < 50; ++i)
        tree.addNode(QVGroupingTree::newTreeToCheck(itemOf(sized("/s/a", i % 7, kH), i)));
    EXPECT_GT(tree.currGroupID(), 0u);
    tree.initializeWithCriteria(criteriaWith(Flags{false, false, false, true, false}));
    EXPECT_FALSE(tree.hasTree());
    EXPECT_EQ(tree.currGroupID(), 0u);
    EXPECT_EQ(tree.itemsFoundCount(), 0u);
    // The second batch is never swept, so it is left for the destructor to free.
    for (std::size_t i = 0; i < 50; ++i)
        tree.addNode(QVGroupingTree::newTreeToCheck(itemOf(sized("/s/a", i % 7, kH), i)));
    tree.addNode(nullptr); // a node that could not be made is simply skipped
}

TEST(GroupingTreeTest, ComparisonsFollowTheOrderOfTheCriteria)
{
    QVGroupingTree tree;
    tree.initializeWithCriteria(criteriaWith(Flags{true, true, true, true, true}));
    TreeToCheck *e = QVGroupingTree::newTreeToCheck(itemOf(Row{QStringLiteral("/s/b.txt"), 10, 5.5, kH}, 0));
    // Comparing does not insert, so neither node is ever handed to the tree and the test has to
    // free both: n after each call and e once at the end.
    const auto against = [&](const Row &row) {
        TreeToCheck *n = QVGroupingTree::newTreeToCheck(itemOf(row, 1));
        const int r = tree.compareForSameUnique(e, n);
        QVGroupingTree::freeSingleNode(n);
        return r;
    };
    // Everything differs in spelling only: case of the name, 5.9 against 5.5 within the same
    // second, and case of the hash.
    EXPECT_EQ(against(Row{QStringLiteral("/t/B.TXT"), 10, 5.9, kH.toUpper()}), 0);
    EXPECT_EQ(against(Row{QStringLiteral("/t/a.txt"), 99, 9.0, kK}), -1); // name first
    EXPECT_EQ(against(Row{QStringLiteral("/t/b.txt"), 1, 9.0, kK}), 1);   // then date
    EXPECT_EQ(against(Row{QStringLiteral("/t/b.txt"), 10, -1.0, kH}), 1); // a date before 2001 sorts after
    EXPECT_EQ(against(Row{QStringLiteral("/t/b.txt"), 99, 5.0, kH}), 1);  // then size
    EXPECT_EQ(against(Row{QStringLiteral("/t/b.txt"), 10, 5.0, kK}), 1);  // then content
    // An empty hash is a text and sorts before any digest, while the null one on the next line
    // cannot be compared. A direct comparison orders the empty hash although it is no digest.
    EXPECT_EQ(against(Row{QStringLiteral("/t/b.txt"), 10, 5.0, QStringLiteral("")}), -1);
    EXPECT_EQ(against(Row{QStringLiteral("/t/b.txt"), 10, 5.0, QString()}), -2);
    EXPECT_EQ(against(Row{QString(), 10, 5.0, kH}), -2);
    QVGroupingTree::freeSingleNode(e);

    // The existing value is the first argument and the new one the second; swapping them would
    // turn 1 into -1.
    EXPECT_EQ(QVGroupingTree::compareForSameString(QStringLiteral("abc"), QStringLiteral("ABD")), 1);
    EXPECT_EQ(QVGroupingTree::compareForSameString(QStringLiteral("abc"), QStringLiteral("AB")), -1);
    EXPECT_EQ(QVGroupingTree::compareForSameString(QString(), QStringLiteral("a")), -2);
    EXPECT_EQ(QVGroupingTree::compareForSameNumber(5, 5), 0);
    EXPECT_EQ(QVGroupingTree::compareForSameNumber(5, 4), -1);
    // The largest unsigned value must sort last. Read as signed it would be -1 and come before 5.
    EXPECT_EQ(QVGroupingTree::compareForSameNumber(5, ~quint64(0)), 1);
}
