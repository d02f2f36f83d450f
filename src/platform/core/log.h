// The engine log: information, warning and error entries, written to standard error and a file,
// and kept (the latest ones) in memory so that tests can read what was logged. Any thread may write and
// read it: each entry is written whole, and readers see a consistent copy.
#pragma once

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
    std::FILE* file_ = nullptr;
    bool echo_ = true;
};

}  // namespace rs
