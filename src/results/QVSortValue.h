#pragma once

#include <QCollatorSortKey>
#include <QString>
#include <QtGlobal>

#include <compare>
#include <variant>

// One sort value of a found item or of a group row for a column identifier:
// a signed or unsigned 64-bit number, a double or a text.
//
// A blank value (a text or number the item lacks) carries the stand-in that
// the blank rule gives it ("ÿÿÿÿÿÿÿÿ" or the largest unsigned value
// ascending, "" or 0 descending) and, besides, its blank flag: compare() puts
// blanks last in either direction through the flag, since under collation the
// stand-in text sorts with "y", ahead of "z" and of every non-Latin name.
class QVSortValue
{
public:
    QVSortValue() : m_value(qint64(0)) {}
    QVSortValue(qint64 v) : m_value(v) {}
    QVSortValue(quint64 v) : m_value(v) {}
    QVSortValue(double v) : m_value(v) {}
    QVSortValue(const QString &v) : m_value(v) {}
    QVSortValue(int v) : m_value(qint64(v)) {}

    static QVSortValue blankString(bool ascending);
    static QVSortValue blankNumber(bool ascending);
    // The same value, flagged blank (a stand-in of a subclass's own).
    QVSortValue asBlank() const
    {
        QVSortValue value = *this;
        value.m_blank = true;
        return value;
    }

    bool isBlank() const { return m_blank; }
    bool isString() const { return std::holds_alternative<QString>(m_value); }
    bool isNumber() const { return !isString(); }
    QString toString() const;
    double toDouble() const;
    qint64 toInt64() const;
    quint64 toUInt64() const;

    // Order of two values for a sort in the given direction: a blank after any
    // value that is not blank (either direction); numbers compared as numbers,
    // across integer and double (the hidden date mixes a double with
    // INT64_MAX); texts by localized case-insensitive comparison; a number
    // before a text. Answers less when a sorts before b in that direction.
    static std::weak_ordering compare(const QVSortValue &a, const QVSortValue &b, bool ascending);
    // What a text sorts by, made once, so that sorting many texts costs a
    // plain comparison each: under the C locale the case-folded text, whose
    // code units compare() orders as it orders the texts; else the locale's
    // collation key. compareTextKeys() orders two of them.
    using TextKey = std::variant<QString, QCollatorSortKey>;
    static TextKey textKey(QString text);
    static std::weak_ordering compareTextKeys(const TextKey &a, const TextKey &b);
    // The plain ascending order of the values, blanks not treated apart.
    static std::weak_ordering compareValues(const QVSortValue &a, const QVSortValue &b);

    bool operator==(const QVSortValue &other) const
    {
        return m_blank == other.m_blank && compareValues(*this, other) == std::weak_ordering::equivalent;
    }

private:
    std::variant<qint64, quint64, double, QString> m_value;
    bool m_blank = false;
};
