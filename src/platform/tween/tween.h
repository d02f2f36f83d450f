// The tween library: time-based animation of an object's position, rotation, scale, colours, audio volume
// and pitch, look direction and of plain values, started with a keyed argument table:
//
//   Tween::RotateTo(helper, {{"x", 8.0f}, {"islocal", true}, {"time", 0.5f}});
//   Tween::ValueTo(label, {{"from", Color::clear()}, {"to", Color::white()}, {"onupdate", "SetTint"}});
//
// Tweens run in game time (or real time with "ignoretimescale"), start after "delay", follow "easetype"
// (ease-out exponential by default) and repeat by "looptype". "onstart", "onupdate" and "oncomplete" name
// registered methods called on "on...target" (default: the tweened object) with "on...params". Starting a
// tween of the same kind and method on an object replaces the one running there. The *Update operations
// are not tweens: called every frame, each moves the object one damped step towards the values given.
// Every key and its value kinds: docs/tween.md.
#pragma once

#include <string_view>

#include "platform/tween/tween_args.h"

namespace rs {

class World;

class Tween {
  public:
    // ---- position ("position" | "path" | "x"/"y"/"z", "islocal", "orienttopath", "looktarget", ...)
    static void MoveTo(SceneObject& target, const TweenArgs& args);
    static void MoveTo(SceneObject& target, Vector3 position, float time);
    /// Puts the object at the given position now and tweens it back to where it was.
    static void MoveFrom(SceneObject& target, const TweenArgs& args);
    /// Moves by "amount" (or "x"/"y"/"z") in "space" (the object's own axes by default).
    static void MoveAdd(SceneObject& target, const TweenArgs& args);
    static void MoveBy(SceneObject& target, const TweenArgs& args);
    static void MoveBy(SceneObject& target, Vector3 amount, float time);
    static void MoveUpdate(SceneObject& target, const TweenArgs& args);

    // ---- rotation ("rotation" | "x"/"y"/"z" Euler degrees, "islocal"); Add and By turn by "amount" degrees
    static void RotateTo(SceneObject& target, const TweenArgs& args);
    static void RotateTo(SceneObject& target, Vector3 eulerAngles, float time);
    static void RotateFrom(SceneObject& target, const TweenArgs& args);
    static void RotateAdd(SceneObject& target, const TweenArgs& args);
    static void RotateBy(SceneObject& target, const TweenArgs& args);
    static void RotateBy(SceneObject& target, Vector3 amount, float time);
    static void RotateUpdate(SceneObject& target, const TweenArgs& args);

    // ---- local scale ("scale" | "x"/"y"/"z"); Add adds "amount", By multiplies by it
    static void ScaleTo(SceneObject& target, const TweenArgs& args);
    static void ScaleTo(SceneObject& target, Vector3 scale, float time);
    static void ScaleFrom(SceneObject& target, const TweenArgs& args);
    static void ScaleAdd(SceneObject& target, const TweenArgs& args);
    static void ScaleBy(SceneObject& target, const TweenArgs& args);
    static void ScaleUpdate(SceneObject& target, const TweenArgs& args);

    // ---- a decaying kick by "amount" that returns to the start (punch) or random jitter (shake)
    static void PunchPosition(SceneObject& target, const TweenArgs& args);
    static void PunchRotation(SceneObject& target, const TweenArgs& args);
    static void PunchScale(SceneObject& target, const TweenArgs& args);
    static void ShakePosition(SceneObject& target, const TweenArgs& args);
    static void ShakeRotation(SceneObject& target, const TweenArgs& args);
    static void ShakeScale(SceneObject& target, const TweenArgs& args);

    // ---- colours of materials, sprites and interface graphics ("color" | "r"/"g"/"b"/"a",
    // "includechildren" (default true), "namedcolorvalue"); fades change the alpha ("alpha" | "amount")
    static void ColorTo(SceneObject& target, const TweenArgs& args);
    static void ColorTo(SceneObject& target, Color color, float time);
    static void ColorFrom(SceneObject& target, const TweenArgs& args);
    static void ColorUpdate(SceneObject& target, const TweenArgs& args);
    static void FadeTo(SceneObject& target, const TweenArgs& args);
    static void FadeTo(SceneObject& target, float alpha, float time);
    static void FadeFrom(SceneObject& target, const TweenArgs& args);
    static void FadeUpdate(SceneObject& target, const TweenArgs& args);

    // ---- an audio source's "volume" and "pitch" ("audiosource", default: the object's own)
    static void AudioTo(SceneObject& target, const TweenArgs& args);
    static void AudioFrom(SceneObject& target, const TweenArgs& args);
    static void AudioUpdate(SceneObject& target, const TweenArgs& args);
    /// Plays "audioclip" once on "audiosource" (or the object's own) after "delay".
    static void Stab(SceneObject& target, const TweenArgs& args);

    // ---- turning to face "looktarget" (a point or a transform), optionally about one "axis" only
    static void LookTo(SceneObject& target, const TweenArgs& args);
    static void LookFrom(SceneObject& target, const TweenArgs& args);
    static void LookUpdate(SceneObject& target, const TweenArgs& args);

    /// Interpolates "from" to "to" (float, Vector2, Vector3, Color or Rect) and hands each frame's value
    /// to the "onupdate" method; the object only anchors the tween (stopping it, callbacks' default target).
    static void ValueTo(SceneObject& target, const TweenArgs& args);

    // ---- control
    /// Stops every tween of the object (and of its descendants when asked), whoever started them.
    static void Stop(SceneObject& target, bool includeChildren = false);
    /// Stops the object's tweens of one kind ("move", "rotate", "scale", "punch", "shake", "color",
    /// "audio", "look", "value", "stab").
    static void StopByKind(SceneObject& target, std::string_view kind);
    /// Stops every tween of the world with this "name".
    static void StopByName(World& world, std::string_view name);
    static void StopByName(SceneObject& target, std::string_view name);
    /// Stops every tween of the world.
    static void StopAll(World& world);
    static void Pause(SceneObject& target);
    static void Resume(SceneObject& target);
    /// Tweens of the object, waiting or running.
    static int Count(SceneObject& target);
    static int Count(World& world);
};

}  // namespace rs
