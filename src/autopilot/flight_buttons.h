// The on-screen flight buttons of a scene, found by the flight calls they are bound to, and held or let go
// the way a player's fingers would: what the autopilots fly with.
#pragma once

#include <array>
#include <string>

namespace rs {

class World;

class FlightButtons {
  public:
    enum class Control { Forward, Back, Up, Down, TurnLeft, TurnRight, Fire, Count };
    static constexpr int kCount = static_cast<int>(Control::Count);
    using Set = std::array<bool, kCount>;

    /// Finds every button; false with `outError` naming the first one missing (fire only if `needFire`).
    bool Find(World& world, bool needFire, std::string& outError);
    /// Presses or releases one button (nothing when it is already so, or the scene has none).
    void Press(World& world, Control control, bool down);
    /// Holds exactly the wanted buttons. The two buttons of an axis share one stop call on the flight panel,
    /// so every release goes out before any press: a late release would stop the axis just pressed.
    void Apply(World& world, const Set& want);
    void ReleaseAll(World& world) { Apply(world, {}); }
    const Set& held() const { return held_; }

  private:
    std::array<std::string, kCount> paths_{};
    Set held_{};
};

}  // namespace rs
