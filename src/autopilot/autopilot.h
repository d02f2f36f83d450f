// What the scripted runs (`rotorstage --autopilot`) share: a component that survives scene loads, holds
// the scene's on-screen flight buttons the way a player's fingers would, and ends the run (quitting the
// game when asked) once it is done or has to give up.
#pragma once

#include <string>

#include "autopilot/flight_buttons.h"
#include "platform/core/component.h"
#include "platform/core/world.h"

namespace rs {

class Autopilot : public Component {
  public:
    /// Quit the game once the run has ended.
    bool quitWhenDone = true;

    using Control = FlightButtons::Control;

    /// The run has ended (done, or given up).
    bool IsDone() const { return done_; }

  protected:
    /// Adds an autopilot of class `T`, on an object named `holderName` that survives scene loads, to the
    /// world; the one already there when there is one.
    template <class T>
    static T& AttachOnce(World& world, const std::string& holderName) {
        if (auto* existing = world.FindObjectOfType<T>(true)) return *existing;
        SceneObject& holder = world.CreateObject(holderName);
        world.DontDestroyOnLoad(holder);
        return holder.AddComponent<T>();
    }

    /// Finds the flight buttons (fire only if `needFire`); a missing one fails the run.
    bool FindControls(bool needFire);
    void Press(Control c, bool down) { buttons_.Press(world(), c, down); }
    void Apply(const FlightButtons::Set& want) { buttons_.Apply(world(), want); }
    void ReleaseAll() { buttons_.ReleaseAll(world()); }
    const FlightButtons::Set& held() const { return buttons_.held(); }

    /// Ends the run; the game quits when `quitWhenDone`.
    void Finish();
    /// Logs why the run gives up as an error, lets go of every button and ends the run.
    void Fail(const std::string& why);

  private:
    FlightButtons buttons_;
    bool done_ = false;
};

}  // namespace rs
