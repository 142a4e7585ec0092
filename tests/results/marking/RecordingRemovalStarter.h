#pragma once

// Stands in for the removal sheet: records each request on the main thread
// and answers a token the result controller holds as its sheet controller.
#include "platform/threads/MainThread.h"
#include "results/QVRemovalRequest.h"
#include "results/QVRemovalStarter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace resulttest {

class RecordingRemovalStarter : public QVRemovalStarter
{
public:
    struct Sheet
    {
        QVRemovalRequest request;
    };

    std::shared_ptr<void> startRemoval(const QVRemovalRequest &request) override
    {
        EXPECT_TRUE(platform::isMainThread());
        std::lock_guard lock(m_mutex);
        auto sheet = std::make_shared<Sheet>(Sheet{request});
        m_sheets.push_back(sheet);
        return answerNull ? nullptr : std::shared_ptr<void>(sheet);
    }

    std::vector<std::shared_ptr<Sheet>> sheets() const
    {
        std::lock_guard lock(m_mutex);
        return m_sheets;
    }
    size_t count() const { return sheets().size(); }

    bool answerNull = false;

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Sheet>> m_sheets;
};

} // namespace resulttest
