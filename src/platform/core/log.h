// The engine log: information, warning and error entries, written to standard error and a file,
// and kept (the latest ones) in memory so that tests can read what was logged. Any thread may write and
// read it: each entry is written whole, and readers see a consistent copy.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace rs {

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string message;
};

class Log {
  public:
    static constexpr std::size_t kKeptEntries = 20000;

    Log();
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void Info(std::string_view message) { Write(LogLevel::Info, message); }
    void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
    void Error(std::string_view message) { Write(LogLevel::Error, message); }
    void Write(LogLevel level, std::string_view message);

    /// Echo entries to standard error (on by default).
    void SetEchoToStderr(bool echo);
    /// Also append entries to this file; false when it cannot be opened.
    bool OpenFile(const std::string& path);

    /// A copy of the kept entries, oldest first.
    std::deque<LogEntry> Entries() const;
    /// Up to `count` kept entries, oldest first, ending `skipNewest` entries before the newest.
    std::vector<LogEntry> Latest(std::size_t count, std::size_t skipNewest = 0) const;
    /// How many entries are kept now.
    std::size_t Kept() const;
    /// How many entries have been written since the log was made (also those no longer kept or cleared).
    std::uint64_t Written() const;
    /// True if an entry of this level contains the text.
    bool Contains(LogLevel level, std::string_view text) const;
    bool Contains(std::string_view text) const;
    std::size_t Count(LogLevel level) const;
    std::size_t Count(LogLevel level, std::string_view text) const;
    void Clear();

    static const char* LevelName(LogLevel level);

  private:
    mutable std::mutex mutex_;
    std::deque<LogEntry> entries_;
    std::uint64_t written_ = 0;
    std::FILE* file_ = nullptr;
    bool echo_ = true;
};

}  // namespace rs
