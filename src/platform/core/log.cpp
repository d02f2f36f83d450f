/*
 * Turns each message into a single line and, under one mutex, sends it to standard error when echo
 * is on, to the file when one is open, and to a bounded queue in memory. Readers take the same
 * mutex and get copies, counts or flags, so they hold no reference into the queue. The mutex is
 * not recursive: a method that holds it must not call another that locks it.
 */
#include "platform/core/log.h"

#include <algorithm>

namespace rs {

Log::Log() = default;

Log::~Log() {
    if (file_) std::fclose(file_);
}

const char* Log::LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info:
            return "INFO";
        case LogLevel::Warning:
            return "WARNING";
        case LogLevel::Error:
            return "ERROR";
    }
    // Reached only for a value outside the three enumerators.
    return "INFO";
}

void Log::Write(LogLevel level, std::string_view message) {
    // One entry is one line: embedded line breaks would let outside text forge entries.
    std::string line(message);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::lock_guard lock(mutex_);
    if (echo_) std::fprintf(stderr, "[%s] %s\n", LevelName(level), line.c_str());
    if (file_) {
        std::fprintf(file_, "[%s] %s\n", LevelName(level), line.c_str());
        // Flushed per entry, so that a later crash does not lose lines still in the stdio buffer.
        std::fflush(file_);
    }
    // Moving the text empties `line`, so this has to follow both prints.
    entries_.push_back({level, std::move(line)});
    ++written_;
    // Each call adds one entry, so dropping one is enough: the 20001st pushes out the oldest.
    if (entries_.size() > kKeptEntries) entries_.pop_front();
}

void Log::SetEchoToStderr(bool echo) {
    std::lock_guard lock(mutex_);
    echo_ = echo;
}

bool Log::OpenFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    // The old file is closed before the new one is tried; if that fails, file_ is null and entries
    // go on to the other outputs.
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "a");
    return file_ != nullptr;
}

std::deque<LogEntry> Log::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<LogEntry> Log::Latest(std::size_t count, std::size_t skipNewest) const {
    std::lock_guard lock(mutex_);
    // Both subtractions are capped because unsigned values would wrap below zero. With 10 kept,
    // count 3 and skipNewest 2, end is 8 and begin is 5, giving entries 5 to 7.
    const std::size_t end = entries_.size() - std::min(skipNewest, entries_.size());
    const std::size_t begin = end - std::min(count, end);
    return {entries_.begin() + static_cast<std::ptrdiff_t>(begin),
            entries_.begin() + static_cast<std::ptrdiff_t>(end)};
}

std::size_t Log::Kept() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::uint64_t Log::Written() const {
    std::lock_guard lock(mutex_);
    return written_;
}

void Log::Clear() {
    std::lock_guard lock(mutex_);
    // written_ stays as it is, since it counts over the life of the log.
    entries_.clear();
}

bool Log::Contains(LogLevel level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
        return e.level == level && e.message.find(text) != std::string::npos;
    });
}

bool Log::Contains(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const LogEntry& e) { return e.message.find(text) != std::string::npos; });
}

std::size_t Log::Count(LogLevel level) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) { return e.level == level; }));
}

std::size_t Log::Count(LogLevel level, std::string_view text) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
        return e.level == level && e.message.find(text) != std::string::npos;
    }));
}

}  // namespace rs
