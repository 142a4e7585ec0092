/*
 * Merges events by path until the caller takes the window. The vector keeps the order of arrival
 * and the map holds each path's index in it, so both must be filled and cleared together.
 */
#include "platform/events/FileSystemEventCoalescer.h"

#include "platform/events/FileSystemEventIds.h"
#include "platform/PathBytes.h"

#include <QFile>

namespace platform {

void FileSystemEventCoalescer::add(const std::string &path, quint32 flags, Deadline now, std::chrono::nanoseconds latency)
{
    // Only the first event sets the deadline: with 300 ms latency, one arriving at 290 ms does not
    // prolong the window.
    if (m_events.empty())
        m_deadline = now + std::chrono::duration_cast<Clock::duration>(latency);
    // The size before the append is the new entry's index.
    const auto [it, inserted] = m_indexOfPath.try_emplace(path, m_events.size());
    if (inserted)
        m_events.emplace_back(path, flags);
    else
        m_events[it->second].second |= flags;
}

std::optional<Deadline> FileSystemEventCoalescer::deadline() const
{
    if (m_events.empty())
        return std::nullopt;
    return m_deadline;
}

std::vector<FileSystemEvent> FileSystemEventCoalescer::take()
{
    std::vector<FileSystemEvent> events = makeFileSystemEvents(std::move(m_events));
    // The vector has been emptied already; this drops the indexes that pointed into it.
    clear();
    return events;
}

void FileSystemEventCoalescer::clear()
{
    m_events.clear();
    m_indexOfPath.clear();
}

std::vector<FileSystemEvent> makeFileSystemEvents(std::vector<std::pair<std::string, quint32>> &&events)
{
    std::vector<FileSystemEvent> out;
    out.reserve(events.size());
    for (auto &[path, flags] : events)
        out.push_back(FileSystemEvent{platform::pathFromBytes(QByteArray::fromStdString(path)), flags,
                                      FileSystemEventIds::next()});
    events.clear();
    return out;
}

} // namespace platform
