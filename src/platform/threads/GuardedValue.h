#pragma once

#include <mutex>
#include <utility>

namespace platform {

// A value that any thread may read while a test replaces it: the reader seams
// and the replaceable shared instances of the platform layer. Readers get a
// copy, so a replacement never pulls a value out from under a running call.
template <typename T>
class GuardedValue
{
public:
    T load() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void store(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    // The value, first made by make() when it is empty (a null pointer).
    template <typename Make>
    T loadOrMake(Make make)
    {
        std::lock_guard lock(m_mutex);
        if (!m_value)
            m_value = make();
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace platform
