// Injectable clocks: the local wall clock (timers that run while the app is closed) and a monotonic one.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace rs {

/// Local calendar time, as a player's device shows it.
struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

class WallClock {
  public:
    virtual ~WallClock() = default;
    /// Seconds since the Unix epoch.
    virtual std::int64_t NowUnixSeconds() const;
    virtual LocalDateTime NowLocal() const;
};

/// The system's wall clock moved by a fixed number of seconds (`rotorstage --clock-offset`, to try timers).
class OffsetWallClock final : public WallClock {
  public:
    explicit OffsetWallClock(std::int64_t offsetSeconds) : offset_(offsetSeconds) {}
    std::int64_t NowUnixSeconds() const override { return WallClock::NowUnixSeconds() + offset_; }

  private:
    std::int64_t offset_;
};

class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    virtual double Seconds() const;
};

/// A wall clock that only moves when told to (tests, replays).
class ManualWallClock final : public WallClock {
  public:
    explicit ManualWallClock(std::int64_t unixSeconds = 1767225600) : now_(unixSeconds) {}
    std::int64_t NowUnixSeconds() const override { return now_; }
    LocalDateTime NowLocal() const override;
    void Set(std::int64_t unixSeconds) { now_ = unixSeconds; }
    void Advance(std::int64_t seconds) { now_ += seconds; }

  private:
    std::int64_t now_;
};

class ManualMonotonicClock final : public MonotonicClock {
  public:
    double Seconds() const override { return now_; }
    void Advance(double seconds) { now_ += seconds; }

  private:
    double now_ = 0.0;
};

/// Calendar fields of a Unix time in the machine's local zone.
LocalDateTime ToLocalDateTime(std::int64_t unixSeconds);

}  // namespace rs
