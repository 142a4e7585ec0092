#pragma once

#include "library/libraries/QVAppSourceContainerItem.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// What a library reader keeps about its serialised reads: whether one reads
// now, whether the application was asked about for a read that has not yet
// given a tree, and the user's last answer. Any thread.
class QVLibraryReadState
{
public:
    using Containers = std::vector<std::shared_ptr<QVAppSourceContainerItem>>;

    // Runs read with isCollecting set; a tree clears wasOpened.
    Containers collect(const std::function<Containers()> &read);
    // Sets wasOpened; answers whether it was clear (the question is to be asked).
    bool takeQuestion();

    bool isCollecting() const;
    bool wasOpened() const;
    void setWasOpened(bool wasOpened);
    bool canManageApp() const;
    void setCanManageApp(bool canManageApp);

private:
    mutable std::mutex m_mutex;
    bool m_isCollecting = false;
    bool m_wasOpened = false;
    bool m_canManageApp = false;
};
