#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

// A value that any thread may read while another replaces it: the reader seams
// and the replaceable shared instances of the platform layer, the values of a
// source record. Readers get a copy, so a replacement never pulls a value out
// from under a running call.
template<typename T>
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

    // Stores value and answers the one it replaces.
    T exchange(T value)
    {
        std::lock_guard lock(m_mutex);
        std::swap(m_value, value);
        return value;
    }

    // Runs change on the value under the lock, so that a read-modify-write is
    // one step; answers what change answers.
    template<typename Change>
    auto update(Change change)
    {
        std::lock_guard lock(m_mutex);
        return change(m_value);
    }

    // The value, first made by make() when it is empty (a null pointer).
    template<typename Make>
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

// A replaceable shared instance: Default until a test or the program installs
// another; installing null brings a new Default back.
template<typename T, typename Default>
class ReplaceableInstance
{
public:
    std::shared_ptr<T> current() { return m_value.loadOrMake(make); }
    // Answers the instance replaced.
    std::shared_ptr<T> replace(std::shared_ptr<T> value)
    {
        std::shared_ptr<T> previous = m_value.exchange(value ? std::move(value) : make());
        return previous ? previous : make();
    }

private:
    static std::shared_ptr<T> make() { return std::make_shared<Default>(); }

    GuardedValue<std::shared_ptr<T>> m_value;
};

} // namespace platform
