/*
 * Turns one row dictionary of the files table into a compact value and answers for its path, name
 * and hash from packed fields. Both itemWithDictionary() overloads fill the plain fields through
 * fromRow() and then set the path, at which point locateName() finds the name and extension once.
 * The name getters only slice m_path at those positions, so the path must change through setPath()
 * alone. setHashValue() picks between two 64-bit words and the text itself, and hashValue()
 * answers from whichever was kept.
 */
#include "sources/search/QVSearchItem.h"

#include "library/QVDictionaryValues.h"
#include "sources/store/QVVIndexSchema.h"

#include <limits>

namespace {

using qvvdb::kDuplicateAcceptedDate;
using qvvdb::kDuplicateGroupID;
using qvvdb::kDuplicateIsAccepted;
using qvvdb::kFileID;
using qvvdb::kFileModifiedDate;
using qvvdb::kHash;
using qvvdb::kHiddenByTheSystem;
using qvvdb::kTotSize;

constexpr qsizetype kDigestLength = 32;

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Parses 32 hexadecimal characters; *canonical tells whether they were all lower case.
bool parseDigest(const QString &text, quint64 *high, quint64 *low, bool *canonical)
{
    // On failure the outputs stay untouched, so the caller sets them beforehand.
    if (text.size() != kDigestLength)
        return false;
    quint64 words[2] = {0, 0};
    bool lower = true;
    for (qsizetype i = 0; i < kDigestLength; ++i) {
        const char16_t c = text.at(i).unicode();
        const int v = hexValue(c);
        if (v < 0)
            return false;
        if (c >= u'A' && c <= u'F')
            lower = false;
        // Each digit pushes the earlier ones up four bits: characters 0 to 15 fill words[0] and 16
        // to 31 fill words[1]. A text starting with "a3" therefore gives a high word whose top
        // byte is 0xA3.
        words[i / 16] = (words[i / 16] << 4) | quint64(v);
    }
    *high = words[0];
    *low = words[1];
    *canonical = lower;
    return true;
}

// The inverse of parseDigest() for lower-case text. Digit i of a word is taken with a shift of 60
// - 4 * i, from 60 for the first down to 0 for the last.
QString digestText(quint64 high, quint64 low)
{
    static const char16_t kDigits[] = u"0123456789abcdef";
    // The two loops below write 16 characters each, which covers the whole uninitialized buffer.
    QString text(kDigestLength, Qt::Uninitialized);
    QChar *out = text.data();
    for (int i = 0; i < 16; ++i)
        out[i] = QChar(kDigits[(high >> (60 - 4 * i)) & 0xF]);
    for (int i = 0; i < 16; ++i)
        out[16 + i] = QChar(kDigits[(low >> (60 - 4 * i)) & 0xF]);
    return text;
}

QVSearchItem fromRow(const QVariantMap &row)
{
    QVSearchItem item;
    item.setFileID(qvdict::toUnsigned(row.value(kFileID)));
    item.setSize(qvdict::toUnsigned(row.value(kTotSize)));
    item.setDateModified(qvdict::toDouble(row.value(kFileModifiedDate)));
    const QVariant hash = row.value(kHash);
    // A missing or non-text hash leaves the item's default, a null hash.
    if (hash.metaType().id() == QMetaType::QString)
        item.setHashValue(hash.toString());
    item.setDupeWithFileID(qvdict::toUnsigned(row.value(kDuplicateGroupID)));
    item.setDupeIsAccepted(qvdict::toBool(row.value(kDuplicateIsAccepted)));
    item.setDupeAcceptedDate(qvdict::toDouble(row.value(kDuplicateAcceptedDate)));
    item.setHiddenBySystem(qvdict::toBool(row.value(kHiddenByTheSystem)));
    return item;
}

} // namespace

QVSearchItem QVSearchItem::itemWithDictionary(const QVariantMap &row, const QUrl &fileURL, bool nameIsNeeded)
{
    return itemWithDictionary(row, fileURL.isLocalFile() ? fileURL.toLocalFile() : QString(), nameIsNeeded);
}

QVSearchItem QVSearchItem::itemWithDictionary(const QVariantMap &row, const QString &filePath, bool nameIsNeeded)
{
    Q_UNUSED(nameIsNeeded);
    QVSearchItem item = fromRow(row);
    item.setPath(filePath);
    return item;
}

QUrl QVSearchItem::url() const
{
    return m_path.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_path);
}

void QVSearchItem::setUrl(const QUrl &url)
{
    setPath(url.isLocalFile() ? url.toLocalFile() : QString());
}

void QVSearchItem::setPath(const QString &path)
{
    m_path = path;
    // A search holds a million of these: no spare capacity from the way the path was built.
    if (m_path.capacity() > m_path.size())
        m_path.squeeze();
    locateName();
}

// The name is the last path component once trailing slashes are dropped; a
// path of slashes alone is the root, named "/".
void QVSearchItem::locateName()
{
    // An end of 0 is the mark for "no name" that the getters test, so an early return leaves them
    // answering null.
    m_nameStart = m_nameEnd = m_extensionStart = 0;
    // Positions are 32-bit; a longer path is kept but has no name.
    if (m_path.isEmpty() || m_path.size() > std::numeric_limits<qint32>::max())
        return;
    qsizetype end = m_path.size();
    while (end > 0 && m_path.at(end - 1) == QLatin1Char('/'))
        --end;
    if (end == 0) {
        m_nameStart = 0;
        m_nameEnd = 1;
        m_extensionStart = 1;
        return;
    }
    // Starting before the trailing slashes finds the one in front of the name. For "/a/b.txt/" end
    // is 8 and slash is 2, so the name is 3 to 8 and the extension starts at 5. Without a slash
    // the result is -1 and the name starts at 0.
    const qsizetype slash = m_path.lastIndexOf(QLatin1Char('/'), end - 1);
    m_nameStart = qint32(slash + 1);
    m_nameEnd = qint32(end);
    const QStringView extension = pathExtension(nameView());
    m_extensionStart = extension.isEmpty() ? m_nameEnd : qint32(m_nameEnd - extension.size());
}

QString QVSearchItem::hashValue() const
{
    if (m_hashIsNull)
        return QString();
    // A digest without text was lower case and is rebuilt; an upper-case one has its text too and
    // is returned as given.
    if (m_hasDigest && m_hashText.isNull())
        return digestText(m_digestHigh, m_digestLow);
    return m_hashText;
}

void QVSearchItem::setHashValue(const QString &hash)
{
    // Null and empty are kept apart: an empty hash is stored as text, a null one only as this
    // flag.
    m_hashIsNull = hash.isNull();
    m_digestHigh = m_digestLow = 0;
    bool canonical = false;
    m_hasDigest = parseDigest(hash, &m_digestHigh, &m_digestLow, &canonical);
    // The usual lower-case digest is kept as its bytes alone.
    m_hashText = (m_hasDigest && canonical) || m_hashIsNull ? QString() : hash;
}

QStringView QVSearchItem::nameView() const
{
    if (m_nameEnd == 0)
        return QStringView();
    return QStringView(m_path).sliced(m_nameStart, m_nameEnd - m_nameStart);
}

QString QVSearchItem::name() const
{
    return nameView().toString();
}

QStringView QVSearchItem::extensionView() const
{
    if (m_nameEnd == 0)
        return QStringView();
    return QStringView(m_path).sliced(m_extensionStart, m_nameEnd - m_extensionStart);
}

QString QVSearchItem::extension() const
{
    if (m_nameEnd == 0)
        return QString();
    const QStringView view = extensionView();
    // A named file without an extension gives an empty string that is not null; null means there
    // is no name.
    return view.isEmpty() ? QStringLiteral("") : view.toString();
}

QStringView QVSearchItem::pathExtension(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // An index of -1 (no dot) and 0 (leading dot) both count as no extension. "a.tar.gz" gives
    // "gz".
    if (dot <= 0 || dot == name.size() - 1)
        return name.isNull() ? QStringView() : name.sliced(name.size(), 0);
    return name.sliced(dot + 1);
}
