#pragma once

#include <QtGlobal>

namespace platform {

// Names one registration with the notification centre or with an observed
// model. Tokens are unique in the process; the default token names nothing.
class ObserverToken
{
public:
    ObserverToken() = default;

    bool isValid() const { return m_id != 0; }
    quint64 id() const { return m_id; }
    friend bool operator==(ObserverToken, ObserverToken) = default;

    // A token never handed out before.
    static ObserverToken make();

private:
    explicit ObserverToken(quint64 id) : m_id(id) {}
    quint64 m_id = 0;
};

} // namespace platform
