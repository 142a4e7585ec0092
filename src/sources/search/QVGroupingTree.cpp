/*
 * Sorts the files of a search pass into groups of duplicates. addNode takes over each node and
 * hashes the fields that the criteria select; the first file with a key goes into an
 * open-addressing table, and later ones with the same key join its group as list cells.
 * freeUnusedTreeNodes then links the groups into one FoundNodeList for the caller and frees the
 * files that stayed alone. initializeWithCriteria chooses the fields and a new hash seed, so it
 * has to come before the files of a pass.
 */
#include "sources/search/QVGroupingTree.h"

#include "library/QVSearchCriteria.h"

#include <QChar>
#include <QRandomGenerator>

#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr quint64 kFnvOffset = 0xcbf29ce484222325ull;
constexpr quint64 kFnvPrime = 0x100000001b3ull;
constexpr std::size_t kMinSlots = 16;

// The splitmix64 finaliser: spreads a combined key over the slot bits.
quint64 finalise(quint64 h)
{
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 31;
    return h;
}

// The value is mixed before it goes in, so that neighbouring sizes or seconds differ in many bits.
// The added constant matters for 0, which finalise() would otherwise leave at 0.
quint64 combine(quint64 h, quint64 v)
{
    return (h ^ finalise(v + 0x9e3779b97f4a7c15ull)) * kFnvPrime;
}

// A hash that texts equal under Qt's case-insensitive comparison share. That
// comparison folds each UTF-16 unit on its own, except a surrogate pair, whose
// code point is folded; QChar::toCaseFolded gives the same fold for every other
// unit (a test checks all of them). Surrogates count as one value here: the
// hash only has to be equal for equal texts, the comparison itself decides.
quint64 foldedTextHash(QStringView text, quint64 seed)
{
    quint64 h = (kFnvOffset ^ seed) + quint64(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        char32_t folded;
        // ASCII is folded without a call into Qt: 'A' (0x41) becomes 0x61, the value of 'a', so
        // "A.TXT" and "a.txt" get the same hash.
        if (u < 0x80)
            folded = (u >= u'A' && u <= u'Z') ? char32_t(u + 0x20) : char32_t(u);
        else if (QChar::isSurrogate(u))
            folded = 0xD800;
        else
            folded = QChar::toCaseFolded(char32_t(u));
        h = (h ^ folded) * kFnvPrime;
    }
    return h;
}

bool sameText(QStringView a, QStringView b)
{
    // Folding works unit by unit, so texts of different lengths cannot be equal, and the size test
    // settles them without a comparison.
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

int sign(int r)
{
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

QVGroupingTree::~QVGroupingTree()
{
    freeAll();
}

void QVGroupingTree::initializeWithCriteria(const QVSearchCriteria &criteria)
{
    // Whatever an earlier pass left behind is freed first, so one tree can serve several passes.
    // Group numbers and totals start again from 0.
    freeAll();
    m_isSameName = criteria.isSameName();
    m_isSameModified = criteria.isSameModified();
    m_isSameExtension = criteria.isSameExtension();
    m_isSameSize = criteria.isSameSize();
    m_isCompareContent = criteria.isCompareContent();
    m_currGroupID = 0;
    m_itemsFoundCount = 0;
    m_itemsFoundSize = 0;
    m_itemsFoundCountToHide = 0;
    m_itemsFoundSizeToHide = 0;
    m_isSameSearch = true;
    // Names come from anywhere; a seed per pass keeps crafted names from piling into one probe run.
    m_seed = QRandomGenerator::global()->generate64();
}

// Answers null when memory runs out. addNode ignores null, so the result can be passed on without
// a test.
TreeToCheck *QVGroupingTree::newTreeToCheck(QVSearchItem item) noexcept
{
    TreeToCheck *node = new (std::nothrow) TreeToCheck;
    if (node)
        node->item = std::move(item);
    return node;
}

void QVGroupingTree::freeSingleNode(TreeToCheck *node) noexcept
{
    delete node;
}

// ---- Order --------------------------------------------------------------------

int QVGroupingTree::compareForSameUnique(const TreeToCheck *existing, const TreeToCheck *node) const
{
    // The first selected field that differs decides: -1 puts node before existing, 1 after it, and
    // 0 means the same key. -2 stands for not comparable, either because a text is null or because
    // no field is selected.
    bool compared = false;
    if (m_isSameName) {
        compared = true;
        const int r = compareForSameString(existing->item.name(), node->item.name());
        if (r != 0)
            return r;
    }
    if (m_isSameModified) {
        compared = true;
        const int r = compareForSameNumber(quint64(wholeSeconds(existing->item.dateModified())),
                                           quint64(wholeSeconds(node->item.dateModified())));
        if (r != 0)
            return r;
    }
    if (m_isSameExtension) {
        compared = true;
        const int r = compareForSameString(existing->item.extension(), node->item.extension());
        if (r != 0)
            return r;
    }
    if (m_isSameSize)
        return compareForSameSize(existing, node);
    return compared ? 0 : -2;
}

int QVGroupingTree::compareForSameSize(const TreeToCheck *existing, const TreeToCheck *node) const
{
    const int r = compareForSameNumber(existing->item.size(), node->item.size());
    if (r != 0 || !m_isCompareContent)
        return r;
    return compareForSameString(existing->item.hashValue(), node->item.hashValue());
}

int QVGroupingTree::compareForSameString(const QString &existing, const QString &text)
{
    if (existing.isNull() || text.isNull())
        return -2;
    return sign(QString::compare(text, existing, Qt::CaseInsensitive));
}

int QVGroupingTree::compareForSameNumber(quint64 existing, quint64 value)
{
    return value == existing ? 0 : (value < existing ? -1 : 1);
}

qint64 QVGroupingTree::wholeSeconds(double date)
{
    // Fractions are cut off, so 10.2 and 10.9 both give 10 and count as the same time. NaN is
    // caught first because converting it to an integer is undefined.
    if (std::isnan(date))
        return 0;
    // 2^63 is exact as a double; anything at or beyond either end saturates.
    if (date >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (date <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(date);
}

// ---- Keys -----------------------------------------------------------------------

bool QVGroupingTree::isComparable(const QVSearchItem &item) const
{
    // Two null names would pass sameText() as equal and group unrelated files, so a file without a
    // name is kept out whenever its name or extension counts. addNode drops what is refused here.
    if ((m_isSameName || m_isSameExtension) && item.nameView().isNull())
        return false;
    if (m_isSameSize && m_isCompareContent && !item.hasContentDigest())
        return false;
    return true;
}

quint64 QVGroupingTree::keyHash(const QVSearchItem &item) const
{
    // Must cover the same fields as sameKey(), in the same form (folded texts, whole seconds). If
    // the two disagreed, equal files could get different hashes and findInTree would miss the
    // duplicate.
    quint64 h = kFnvOffset ^ m_seed;
    if (m_isSameName)
        h = combine(h, foldedTextHash(item.nameView(), m_seed));
    if (m_isSameModified)
        h = combine(h, quint64(wholeSeconds(item.dateModified())));
    if (m_isSameExtension)
        h = combine(h, foldedTextHash(item.extensionView(), m_seed));
    if (m_isSameSize) {
        h = combine(h, item.size());
        if (m_isCompareContent) {
            h = combine(h, item.digestHigh());
            h = combine(h, item.digestLow());
        }
    }
    return finalise(h);
}

// compareForSameUnique() == 0 for two comparable files, without building texts.
bool QVGroupingTree::sameKey(const QVSearchItem &a, const QVSearchItem &b) const
{
    // Numbers are compared before texts because they cost less; the order has no effect on the
    // answer.
    if (m_isSameSize) {
        if (a.size() != b.size())
            return false;
        if (m_isCompareContent && (a.digestHigh() != b.digestHigh() || a.digestLow() != b.digestLow()))
            return false;
    }
    if (m_isSameModified && wholeSeconds(a.dateModified()) != wholeSeconds(b.dateModified()))
        return false;
    if (m_isSameExtension && !sameText(a.extensionView(), b.extensionView()))
        return false;
    if (m_isSameName && !sameText(a.nameView(), b.nameView()))
        return false;
    return true;
}

TreeToCheck *QVGroupingTree::findInTree(const QVSearchItem &item, quint64 hash) const
{
    if (m_slots.empty())
        return nullptr;
    // The slot count is a power of two, so the mask gives the remainder: with 16 slots, hash 35
    // starts at slot 3.
    const std::size_t mask = m_slots.size() - 1;
    // The run ends at the first empty slot. There is one, since insertInTree keeps the table at
    // most half full, and no gap can hide a later entry because slots are not cleared one by one.
    // The stored hash spares most key comparisons.
    for (std::size_t i = hash & mask; m_slots[i].node; i = (i + 1) & mask) {
        if (m_slots[i].hash == hash && sameKey(m_slots[i].node->item, item))
            return m_slots[i].node;
    }
    return nullptr;
}

// May throw std::bad_alloc, leaving the table as it was.
void QVGroupingTree::resizeSlots(std::size_t count)
{
    // This allocation is the one step that can throw, and m_slots is still untouched. The stored
    // hashes are used again below, so no key is computed twice.
    std::vector<Slot> table(count, Slot{nullptr, 0});
    const std::size_t mask = count - 1;
    for (const Slot &slot : m_slots) {
        if (!slot.node)
            continue;
        std::size_t i = slot.hash & mask;
        while (table[i].node)
            i = (i + 1) & mask;
        table[i] = slot;
    }
    m_slots.swap(table);
}

void QVGroupingTree::reserve(quint64 files)
{
    // Doubles until half the slots hold the expected files: for 100 files 128 is too few (half is
    // 64), so the count becomes 256. A table that is already as large is left alone.
    std::size_t count = kMinSlots;
    while (count / 2 < files && count < (std::size_t(1) << 40))
        count *= 2;
    if (count <= m_slots.size())
        return;
    try {
        resizeSlots(count);
    } catch (const std::bad_alloc &) {
        // The table grows as the files come in instead.
    }
}

// Kept at most half full. May throw std::bad_alloc, leaving the tree as it was.
void QVGroupingTree::insertInTree(TreeToCheck *node, quint64 hash)
{
    // With 16 slots the ninth file makes (8 + 1) * 2 = 18, more than 16, and the table grows to
    // 32. An empty table starts at kMinSlots.
    if ((m_treeNodes.size() + 1) * 2 > m_slots.size())
        resizeSlots(std::max(kMinSlots, m_slots.size() * 2));
    // This can throw too, so it comes before the slot is filled: otherwise the table would keep a
    // pointer to a node that addNode then frees.
    m_treeNodes.push_back(node);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = hash & mask;
    while (m_slots[i].node)
        i = (i + 1) & mask;
    m_slots[i] = Slot{node, hash};
}

// ---- Grouping -------------------------------------------------------------------

void QVGroupingTree::addNode(TreeToCheck *node) noexcept
{
    if (!node)
        return;
    try {
        if (!m_isSameName && !m_isSameModified && !m_isSameExtension && !m_isSameSize) {
            // Nothing to compare: the first file stands alone, every later one is dropped.
            if (m_treeNodes.empty())
                insertInTree(node, 0);
            else
                freeSingleNode(node);
            return;
        }
        if (!isComparable(node->item)) {
            freeSingleNode(node);
            return;
        }
        const quint64 hash = keyHash(node->item);
        if (TreeToCheck *first = findInTree(node->item, hash))
            joinGroup(node, first);
        else
            insertInTree(node, hash);
    } catch (const std::bad_alloc &) {
        // The exception comes before the node is stored anywhere, from insertInTree or from the
        // push in joinGroup, so the node has no other owner. The pass goes on without this file.
        freeSingleNode(node);
    }
}

// A duplicate: the file takes the group of the tree's file, which gets the next
// number when this is its first partner, and goes into the found-node list.
void QVGroupingTree::joinGroup(TreeToCheck *node, TreeToCheck *first)
{
    if (!first->isGrouped) {
        m_groups.push_back(Group{first, nullptr, nullptr}); // may throw: nothing changed yet
        // Numbers start at 1, so group n is entry n - 1 of m_groups; the lookup at the end of this
        // method relies on that.
        first->groupID = ++m_currGroupID;
        first->isGrouped = 1;
        // The tree's file enters the totals only when its first partner arrives. A file that stays
        // alone is not counted, and three equal files count as 3.
        count(first);
    }
    node->groupID = first->groupID;
    count(node);
    // Comes last because the node is freed if no cell can be allocated for it.
    processFoundItem(node, m_groups[first->groupID - 1]);
}

void QVGroupingTree::processFoundItem(TreeToCheck *node, Group &group) noexcept
{
    // New cells go to the front: when B, C and D join A, the chain reads D, C, B, with oldest
    // staying at B.
    FoundNodeCell *cell = new (std::nothrow) FoundNodeCell{node, group.newest};
    if (!cell) {
        freeSingleNode(node);
        return;
    }
    if (!group.oldest)
        group.oldest = cell;
    group.newest = cell;
}

void QVGroupingTree::count(const TreeToCheck *node)
{
    if (!m_isSameSearch)
        return;
    ++m_itemsFoundCount;
    m_itemsFoundSize += node->item.size();
    if (node->item.dupeIsAccepted()) {
        ++m_itemsFoundCountToHide;
        m_itemsFoundSizeToHide += node->item.size();
    }
}

FoundNodeList QVGroupingTree::freeUnusedTreeNodes() noexcept
{
    FoundNodeCell *first = nullptr;
    // Points at the link to be filled next, so the first cell needs no special case. A group of A
    // with the chain D, C, B becomes A, D, C, B, and the next group is attached behind B through
    // group.oldest.
    FoundNodeCell **tail = &first;
    for (const Group &group : m_groups) {
        FoundNodeCell *cell = new (std::nothrow) FoundNodeCell{group.first, nullptr};
        if (cell) {
            *tail = cell;
            tail = &cell->next;
        } else {
            freeSingleNode(group.first); // not listed, as when a later member finds no cell
        }
        if (group.newest) {
            *tail = group.newest;
            tail = &group.oldest->next;
        }
    }
    *tail = nullptr;
    // Swapping with an empty vector gives the memory back, which clear() does not promise.
    std::vector<Slot>().swap(m_slots);
    for (TreeToCheck *node : m_treeNodes) {
        if (!node->isGrouped)
            freeSingleNode(node);
    }
    // Emptied so that freeAll, which the destructor also runs, cannot free nodes that the caller's
    // list now owns.
    std::vector<TreeToCheck *>().swap(m_treeNodes);
    std::vector<Group>().swap(m_groups);
    return FoundNodeList(first);
}

void QVGroupingTree::freeAll() noexcept
{
    // Later members of a group are held by its cells alone, while its first file is in m_treeNodes
    // alone, so the two loops together free each node once.
    for (const Group &group : m_groups) {
        FoundNodeCell *cell = group.newest;
        while (cell) {
            FoundNodeCell *next = cell->next;
            FoundNodeList::freeCell(cell);
            cell = next;
        }
    }
    for (TreeToCheck *node : m_treeNodes)
        freeSingleNode(node);
    std::vector<Slot>().swap(m_slots);
    std::vector<TreeToCheck *>().swap(m_treeNodes);
    std::vector<Group>().swap(m_groups);
}
