/*
 * Builds the script answer tree by value and hands out its list items by pointer.
 */
#include "platform/ScriptValue.h"

namespace platform {

ScriptValue ScriptValue::text(const QString &text)
{
    ScriptValue value;
    value.m_text = text;
    return value;
}

ScriptValue ScriptValue::list(std::vector<ScriptValue> items)
{
    ScriptValue value;
    value.m_isList = true;
    value.m_items = std::move(items);
    return value;
}

const ScriptValue *ScriptValue::itemAt(qint64 index) const
{
    // With three items, 1 to 3 pass; a text has none.
    if (index < 1 || index > count())
        return nullptr;
    return &m_items[size_t(index - 1)];
}

} // namespace platform
