#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace platform {

// What a script answers: a text, a list of values, or nothing (a value
// without a text form). Our stand-in for an Apple-event descriptor; the
// script runner and its fakes answer this tree.
class ScriptValue
{
public:
    ScriptValue() = default; // nothing
    static ScriptValue text(const QString &text);
    static ScriptValue list(std::vector<ScriptValue> items);

    bool isList() const { return m_isList; }
    // The number of items of a list; 0 for a text or nothing.
    qint64 count() const { return qint64(m_items.size()); }
    // Item i counted from 1, as descriptors number them; nullptr out of range.
    const ScriptValue *itemAt(qint64 index) const;
    // The text value; none for a list or nothing.
    std::optional<QString> textValue() const { return m_text; }

private:
    bool m_isList = false;
    std::optional<QString> m_text;
    std::vector<ScriptValue> m_items;
};

} // namespace platform
