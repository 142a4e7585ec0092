/*
 * Guards three flags with one mutex, so any thread can ask about a read while another performs it.
 * collect brackets the caller's read, and takeQuestion answers true once until a read gives a tree
 * or setWasOpened(false) is called.
 */
#include "library/libraries/QVLibraryReadState.h"

QVLibraryReadState::Containers QVLibraryReadState::collect(const std::function<Containers()> &read)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_isCollecting = true;
    }
    // Runs without the lock, so read may itself call the other methods without a deadlock.
    Containers tree = read();
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty result keeps wasOpened, so a retry does not ask again.
    if (!tree.empty())
        m_wasOpened = false;
    m_isCollecting = false;
    return tree;
}

bool QVLibraryReadState::takeQuestion()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool ask = !m_wasOpened;
    m_wasOpened = true;
    return ask;
}

bool QVLibraryReadState::isCollecting() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_isCollecting;
}

bool QVLibraryReadState::wasOpened() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wasOpened;
}

void QVLibraryReadState::setWasOpened(bool wasOpened)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wasOpened = wasOpened;
}

bool QVLibraryReadState::canManageApp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_canManageApp;
}

void QVLibraryReadState::setCanManageApp(bool canManageApp)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_canManageApp = canManageApp;
}
