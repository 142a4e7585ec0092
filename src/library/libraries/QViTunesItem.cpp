/*
 * Fills a track from a reader's dictionary, checking each value's type instead of letting QVariant
 * convert it, and parses the hexadecimal persistent ID by hand. The file path is not stored but
 * worked out from the URL at each call of path().
 */
#include "library/libraries/QViTunesItem.h"

#include "library/QVDictionaryValues.h"
#include "library/QVFilesUtilities.h"

#include <limits>

namespace {

std::optional<qint64> integerValue(const QVariantMap &dict, const QString &key)
{
    const auto it = dict.constFind(key);
    return it == dict.constEnd() ? std::nullopt : qvdict::exactInteger(*it);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

std::shared_ptr<QViTunesItem> QViTunesItem::iTunesItemWithDictionary(const QVariantMap &dict)
{
    return std::make_shared<QViTunesItem>(dict);
}

void QViTunesItem::setItemsWithDict(const QVariantMap &dict)
{
    const auto url = dict.constFind(QStringLiteral("url"));
    // The type is compared first because toUrl() would also convert a string.
    if (url != dict.constEnd() && url->metaType().id() == QMetaType::QUrl)
        m_url = url->toUrl();
    // Both numbers are overwritten even when their key is missing, whereas url and itemID then
    // keep their former value.
    m_projectID = integerValue(dict, QStringLiteral("projectUuid"));
    m_trackID = integerValue(dict, QStringLiteral("Track ID"));
    const auto uuid = dict.constFind(QStringLiteral("uuid"));
    if (uuid != dict.constEnd() && uuid->metaType().id() == QMetaType::QString)
        m_itemID = scanHexLongLong(uuid->toString());
}

std::optional<uint64_t> QViTunesItem::scanHexLongLong(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    // The prefix is skipped only when a hex digit follows: "0x1F" gives 31, while "0xg" stops at
    // the x and gives 0.
    if (i + 2 < n && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')
        && hexDigit(text.at(i + 2)) >= 0)
        i += 2;
    if (i >= n || hexDigit(text.at(i)) < 0)
        return std::nullopt;
    uint64_t value = 0;
    bool saturated = false;
    for (; i < n; ++i) {
        const int digit = hexDigit(text.at(i));
        if (digit < 0)
            break;
        // Above this limit the top four bits are in use and the shift would drop them. Leading
        // zeros don't count towards it.
        if (value > (std::numeric_limits<uint64_t>::max() >> 4))
            saturated = true;
        value = (value << 4) | uint64_t(digit);
    }
    return saturated ? std::numeric_limits<uint64_t>::max() : value;
}

QString QViTunesItem::path() const
{
    platform::Error error;
    const QString path = QVFilesUtilities::sharedControl()->pathWithURL(m_url, &error);
    return error.isNull() ? path : QString();
}
