/*
 * Decodes a binary property list held in memory into a QVariant tree. The reader first checks the
 * trailer, which locates the offset table and the top object, then descends from that object,
 * resolving each reference through the table. Finished objects are kept by index, so a shared one
 * is decoded once, while loops, excessive depth and excessive expansion are refused. The first
 * failure ends the whole read and its text is what the caller gets.
 */
#include "platform/settings/BinaryPropertyList.h"

#include "platform/settings/PropertyList.h"

#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace platform {

namespace {

constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;

// Shared objects are decoded once, but whoever walks the result (the XML
// writer, a comparison) meets each of them once per reference. A small file
// whose references fan out to billions of nodes is refused; a real file
// shares keys and small values, which stays far below this.
constexpr quint64 kMinNodeBudget = quint64(1) << 20;
// Files up to 65536 bytes get the minimum budget, as 16 * 65536 is exactly 2^20; a file of 1000000
// bytes gets 16000000 nodes.
constexpr quint64 kNodesPerByte = 16;

class Reader
{
public:
    // Keeps only a pointer into the data, so the byte array must outlive the reader and stay
    // unchanged.
    explicit Reader(const QByteArray &data)
        : m_bytes(reinterpret_cast<const uchar *>(data.constData())), m_size(quint64(data.size()))
    {
    }

    std::optional<QVariant> read()
    {
        // The shortest accepted input is 8 + 1 + 32 = 41 bytes. This check must come first,
        // because the trailer position below is found by subtraction and would wrap on shorter
        // data.
        if (m_size < quint64(kHeaderSize + 1 + kTrailerSize) || std::memcmp(m_bytes, "bplist00", 8) != 0)
            return fail("not a binary property list");
        const uchar *trailer = m_bytes + m_size - kTrailerSize;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_objectCount = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        m_tableOffset = bigEndian(trailer + 24, 8);
        const quint64 tableEnd = m_size - kTrailerSize;
        // Has to precede the table check, which divides by the offset size. The upper limit of 8
        // matches what bigEndian() can hold in 64 bits.
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail("binary property list: bad trailer");
        // Dividing the room instead of multiplying the count avoids overflow with a huge count.
        // With the table at 100, its end at 120 and 2-byte offsets, at most 10 objects are
        // accepted.
        if (m_objectCount == 0 || top >= m_objectCount || m_tableOffset < quint64(kHeaderSize + 1)
            || m_tableOffset > tableEnd || m_objectCount > (tableEnd - m_tableOffset) / m_offsetSize)
            return fail("binary property list: bad offset table");
        m_nodeBudget = std::max(kMinNodeBudget, kNodesPerByte * m_size);
        return object(top, 0);
    }

    QString error() const { return m_error; }

private:
    // InProgress marks an object whose children are still being decoded; meeting it again in that
    // state means a loop.
    enum class State { InProgress, Done };
    // What is remembered of an object by its index. Nodes count repeated references: an array
    // holding one number twice has 3 nodes and height 1, and an array holding that array twice has
    // 7 nodes and height 2.
    struct Decoded
    {
        State state = State::InProgress;
        QVariant value;
        quint64 nodes = 0; // of the expanded tree below and including this object
        int height = 0;    // levels of containers below this object
    };

    // Keeps the first text, so the innermost cause survives when a caller fails again with a more
    // general one. The returned nullopt converts to whichever optional the caller answers.
    std::nullopt_t fail(const char *text)
    {
        if (m_error.isEmpty())
            m_error = QString::fromLatin1(text);
        return std::nullopt;
    }

    // Does no bounds check; callers make sure the bytes exist and that size is at most 8. The
    // bytes 0x01 0x2C give 1 * 256 + 44 = 300.
    static quint64 bigEndian(const uchar *p, int size)
    {
        quint64 value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    // True when [pos, pos + length) lies among the objects, before the offset table.
    bool fits(quint64 pos, quint64 length) const { return pos <= m_tableOffset && length <= m_tableOffset - pos; }

    // The count of an object whose marker's low nibble is info; a nibble of
    // 0xF means an integer object follows with the count.
    std::optional<quint64> count(uint info, quint64 &pos)
    {
        // Small counts sit in the marker itself. The bytes 0x5F 0x10 0x14 announce a string of 20
        // characters: 0xF defers to the integer marker 0x10, whose single byte is 0x14.
        if (info != 0xF)
            return info;
        if (!fits(pos, 1))
            return fail("binary property list: truncated count");
        const uint marker = m_bytes[pos];
        // Only integers of 1, 2, 4 or 8 bytes can be a count; a 16-byte one would not fit the
        // result.
        if ((marker >> 4) != 0x1 || (marker & 0xF) > 3)
            return fail("binary property list: bad count");
        const int size = 1 << (marker & 0xF);
        if (!fits(pos + 1, quint64(size)))
            return fail("binary property list: truncated count");
        const quint64 value = bigEndian(m_bytes + pos + 1, size);
        // Moves the caller's position past the count, to the first byte of the contents.
        pos += 1 + quint64(size);
        return value;
    }

    std::optional<quint64> reference(quint64 pos)
    {
        // The caller has already checked that these bytes exist; only the index they hold is
        // checked here. object() relies on that when it indexes the offset table.
        const quint64 ref = bigEndian(m_bytes + pos, m_refSize);
        if (ref >= m_objectCount)
            return fail("binary property list: reference out of range");
        return ref;
    }

    std::optional<QVariant> integer(uint info, quint64 pos)
    {
        if (info > 4)
            return fail("binary property list: bad integer size");
        // The nibble is a power of two: 0 to 4 stand for 1, 2, 4, 8 and 16 bytes.
        const int size = 1 << info;
        if (!fits(pos, quint64(size)))
            return fail("binary property list: truncated integer");
        if (size < 8) // 1, 2 and 4 bytes are unsigned
            return QVariant(qint64(bigEndian(m_bytes + pos, size)));
        // Eight bytes are signed, so eight bytes of 0xFF read as -1, whereas a single byte 0xFF
        // reads as 255.
        if (size == 8)
            return QVariant(qint64(bigEndian(m_bytes + pos, 8)));
        // 16 bytes, signed: only what fits the 64-bit range of our values.
        const quint64 high = bigEndian(m_bytes + pos, 8);
        const quint64 low = bigEndian(m_bytes + pos + 8, 8);
        const bool lowNegative = low > quint64(std::numeric_limits<qint64>::max());
        // A zero upper half means a non-negative number. From 2^63 on it stays a quint64, because
        // a qint64 would turn it negative.
        if (high == 0)
            return lowNegative ? QVariant(low) : QVariant(qint64(low));
        // A negative number that fits 64 bits has an upper half of all ones and the top bit of the
        // lower half set; the lower half alone is then the value.
        if (high == ~quint64(0) && lowNegative)
            return QVariant(qint64(low));
        return fail("binary property list: integer out of range");
    }

    std::optional<double> real(uint info, quint64 pos)
    {
        if (info == 2 && fits(pos, 4)) {
            const quint32 bits = quint32(bigEndian(m_bytes + pos, 4));
            float value;
            // Copies the bit pattern; a numeric conversion would yield the integer's value
            // instead.
            std::memcpy(&value, &bits, 4);
            return double(value);
        }
        if (info == 3 && fits(pos, 8)) {
            const quint64 bits = bigEndian(m_bytes + pos, 8);
            double value;
            std::memcpy(&value, &bits, 8);
            return value;
        }
        return fail("binary property list: bad real");
    }

    std::optional<QString> string(uint type, uint info, quint64 pos)
    {
        const auto length = count(info, pos);
        if (!length)
            return std::nullopt;
        if (type == 0x5) {
            if (!fits(pos, *length))
                return fail("binary property list: truncated string");
            for (quint64 i = 0; i < *length; ++i) {
                if (m_bytes[pos + i] >= 0x80)
                    return fail("binary property list: ASCII string with a byte above 127");
            }
            return QString::fromLatin1(reinterpret_cast<const char *>(m_bytes + pos), qsizetype(*length));
        }
        // The length counts UTF-16 units of two bytes each. The first comparison keeps the
        // doubling in the second from overflowing.
        if (*length > m_tableOffset / 2 || !fits(pos, *length * 2))
            return fail("binary property list: truncated string");
        QString text(qsizetype(*length), Qt::Uninitialized);
        for (quint64 i = 0; i < *length; ++i)
            text[qsizetype(i)] = QChar(char16_t(bigEndian(m_bytes + pos + 2 * i, 2)));
        if (!text.isValidUtf16())
            return fail("binary property list: string with an unpaired surrogate");
        return text;
    }

    std::optional<QVariant> object(quint64 index, int depth)
    {
        auto it = m_decoded.find(index);
        if (it != m_decoded.end()) {
            if (it->second.state == State::InProgress)
                return fail("binary property list: an object contains itself");
            // A cached object may be met again deeper than where it was decoded, so its own levels
            // are added. With a limit of N, an object of height 3 reused at depth N - 2 would
            // reach N + 1 and is refused.
            if (depth + it->second.height > kPropertyListMaxDepth)
                return fail("property list nested too deeply");
            return it->second.value;
        }
        if (depth > kPropertyListMaxDepth)
            return fail("property list nested too deeply");
        // The index is below the object count, and read() made sure that the table has an entry
        // for every such index.
        const quint64 offset = bigEndian(m_bytes + m_tableOffset + index * m_offsetSize, m_offsetSize);
        // The table's start is excluded, so at least the marker byte can be read.
        if (offset < quint64(kHeaderSize) || offset >= m_tableOffset)
            return fail("binary property list: object offset out of range");
        // Entered before decoding, so that a descendant referring back to this object finds it in
        // progress instead of recursing forever.
        m_decoded.emplace(index, Decoded());

        quint64 nodes = 1;
        int height = 0;
        std::optional<QVariant> value = decode(offset, depth, nodes, height);
        // The entry stays InProgress after a failure, which does no harm because the failure
        // travels up and ends the whole read.
        if (!value)
            return std::nullopt;
        if (nodes > m_nodeBudget)
            return fail("binary property list: too many shared references");
        // Looked up again because decoding the children may have added entries and rehashed the
        // map, which invalidates iterators.
        Decoded &entry = m_decoded[index];
        entry.state = State::Done;
        entry.value = *value;
        entry.nodes = nodes;
        entry.height = height;
        return value;
    }

    // Adds a decoded child's expanded size to nodes, saturating at the budget.
    bool addChild(quint64 &nodes, int &height, quint64 child)
    {
        // The child must be finished, since its node count and height are filled in only at the
        // end of object().
        const Decoded &decoded = m_decoded[child];
        height = std::max(height, decoded.height + 1);
        const quint64 childNodes = decoded.nodes;
        // Compares with the remaining room so the sum cannot overflow. With a budget of 100 and 70
        // nodes so far, a child of 40 exceeds the remaining 30 and nodes becomes 101, which is
        // refused.
        nodes = childNodes > m_nodeBudget - std::min(nodes, m_nodeBudget) ? m_nodeBudget + 1 : nodes + childNodes;
        if (nodes > m_nodeBudget) {
            fail("binary property list: too many shared references");
            return false;
        }
        return true;
    }

    std::optional<QVariant> decode(quint64 offset, int depth, quint64 &nodes, int &height)
    {
        const uint marker = m_bytes[offset];
        const uint type = marker >> 4, info = marker & 0xF;
        quint64 pos = offset + 1;
        switch (type) {
        case 0x0:
            // Marker 0x08 is false and 0x09 is true; the other markers of this group have no value
            // here and are refused.
            if (info == 0x8 || info == 0x9)
                return QVariant(info == 0x9);
            return fail("binary property list: unsupported object");
        case 0x1:
            return integer(info, pos);
        case 0x2: {
            const auto value = real(info, pos);
            return value ? std::optional<QVariant>(*value) : std::nullopt;
        }
        case 0x3: {
            // Seconds since 2001 as a double, kept as they are.
            const auto value = info == 3 ? real(3, pos) : std::nullopt;
            if (!value)
                return fail("binary property list: bad date");
            return QVariant(*value);
        }
        case 0x4: {
            const auto length = count(info, pos);
            if (!length)
                return std::nullopt;
            if (!fits(pos, *length))
                return fail("binary property list: truncated data");
            // Copies the bytes, so the result does not depend on the input staying alive.
            return QVariant(QByteArray(reinterpret_cast<const char *>(m_bytes + pos), qsizetype(*length)));
        }
        case 0x5:
        case 0x6: {
            const auto text = string(type, info, pos);
            return text ? std::optional<QVariant>(*text) : std::nullopt;
        }
        case 0xA: {
            const auto length = count(info, pos);
            if (!length)
                return std::nullopt;
            // Dividing first keeps the multiplication from overflowing. Passing both checks also
            // bounds the reservation below by the size of the file.
            if (*length > m_tableOffset / m_refSize || !fits(pos, *length * m_refSize))
                return fail("binary property list: truncated array");
            QVariantList list;
            list.reserve(qsizetype(*length));
            for (quint64 i = 0; i < *length; ++i) {
                const auto ref = reference(pos + i * m_refSize);
                if (!ref)
                    return std::nullopt;
                auto item = object(*ref, depth + 1);
                // Counted for every reference, also to a cached child, because each one adds a
                // full copy of the subtree for whoever walks the result.
                if (!item || !addChild(nodes, height, *ref))
                    return std::nullopt;
                list.append(std::move(*item));
            }
            return QVariant(list);
        }
        case 0xD: {
            const auto length = count(info, pos);
            if (!length)
                return std::nullopt;
            if (*length > m_tableOffset / (2 * m_refSize) || !fits(pos, *length * 2 * m_refSize))
                return fail("binary property list: truncated dictionary");
            QVariantMap map;
            for (quint64 i = 0; i < *length; ++i) {
                const auto keyRef = reference(pos + i * m_refSize);
                // All key references come first, then all value references. With 2 entries and
                // 1-byte references, the keys are at pos and pos + 1 and their values at pos + 2
                // and pos + 3.
                const auto valueRef = keyRef ? reference(pos + (*length + i) * m_refSize) : std::nullopt;
                if (!valueRef)
                    return std::nullopt;
                auto key = object(*keyRef, depth + 1);
                if (!key)
                    return std::nullopt;
                if (key->typeId() != QMetaType::QString)
                    return fail("binary property list: a dictionary key that is not a string");
                // Inserting a repeated key would silently replace the earlier value.
                if (map.contains(key->toString()))
                    return fail("binary property list: a dictionary key appears twice");
                auto value = object(*valueRef, depth + 1);
                if (!value || !addChild(nodes, height, *keyRef) || !addChild(nodes, height, *valueRef))
                    return std::nullopt;
                // The map sorts by key, so the order of entries in the file is not kept.
                map.insert(key->toString(), std::move(*value));
            }
            return QVariant(map);
        }
        default:
            return fail("binary property list: unsupported object");
        }
    }

    const uchar *m_bytes;
    quint64 m_size;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_tableOffset = 0;
    quint64 m_nodeBudget = 0;
    std::unordered_map<quint64, Decoded> m_decoded;
    QString m_error;
};

} // namespace

std::optional<QVariant> binaryPropertyListFromData(const QByteArray &data, QString *error)
{
    Reader reader(data);
    std::optional<QVariant> value = reader.read();
    // The caller's text is touched only on failure, and a null pointer means that the reason is
    // not wanted.
    if (!value && error)
        *error = reader.error();
    return value;
}

} // namespace platform
