#pragma once

#include "platform/events/FileSystemEvent.h"
#include "platform/threads/Waits.h"

#include <QtGlobal>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

// Collects the events of one latency window: one entry per path, flags OR-ed,
// in the order the paths were first seen. The window opens with its first
// event and closes `latency` later; then the whole window is taken as one
// delivery, with identifiers handed out in delivery order.
class FileSystemEventCoalescer
{
public:
    void add(const std::string &path, quint32 flags, Deadline now, std::chrono::nanoseconds latency);
    bool isEmpty() const { return m_events.empty(); }
    std::size_t size() const { return m_events.size(); }
    // When the open window closes; none when nothing is collected.
    std::optional<Deadline> deadline() const;
    // The collected events with fresh identifiers; the window is closed.
    std::vector<FileSystemEvent> take();
    void clear();

private:
    std::vector<std::pair<std::string, quint32>> m_events;
    std::unordered_map<std::string, std::size_t> m_indexOfPath;
    Deadline m_deadline{};
};

// Identifiers for events built elsewhere (a replay), in order.
std::vector<FileSystemEvent> makeFileSystemEvents(std::vector<std::pair<std::string, quint32>> &&events);

} // namespace platform
