// The per-world runner of the tween library: holds every tween of the world and advances them once per
// frame, after the components' updates. Reach it with `world.System<TweenSystem>()`; most code uses the
// `Tween` operations instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/world.h"
#include "platform/tween/tween_args.h"

namespace rs {

enum class TweenKind : std::uint8_t {
    Move,
    Rotate,
    Scale,
    PunchPosition,
    PunchRotation,
    PunchScale,
    ShakePosition,
    ShakeRotation,
    ShakeScale,
    Color,
    Audio,
    Look,
    Value,
    Stab,
};
enum class TweenMethod : std::uint8_t { To, By, Add };

/// Name of a kind as `Tween::StopByKind(target, kind)` takes it ("move", "punch", ...).
const char* TweenKindName(TweenKind kind);

/// One colour a colour tween drives (a material, a sprite, an interface graphic).
struct ColorSlot {
    std::function<Color()> get;
    std::function<void(Color)> set;
    /// Life of the component that holds the colour; the slot is skipped once it is gone.
    std::shared_ptr<ObjectLife> life;
    Color from;
    Color to;
};

/// One audio source an audio tween drives.
struct AudioSlot {
    std::function<float()> getVolume, getPitch;
    std::function<void(float)> setVolume, setPitch;
    /// Plays a clip once at a volume; its length in seconds, or a negative number when there is no such clip.
    std::function<float(const std::string& clip, float volume)> playOneShot;
    std::shared_ptr<ObjectLife> life;
};

struct TweenCallback {
    std::string method;
    Ref<SceneObject> target;
    MethodArg params;
    bool missingReported = false;
};

/// The value kinds of a value tween.
enum class TweenValueKind : std::uint8_t { Float, Vector2, Vector3, Color, Rect };

/// Everything a tween keeps besides its hot per-frame state.
struct TweenExtra {
    TweenArgs args;
    float delay = 0.0f;  // before the first cycle and between loop cycles
    Vector3 last;        // the amount applied so far, for tweens that add to the transform
    std::string name;
    TweenCallback onStart, onUpdate, onComplete;
    std::vector<Vector3> path;  // spline control points, padded at both ends
    std::vector<ColorSlot> colors;
    std::unique_ptr<AudioSlot> audio;
    TweenValueKind valueKind = TweenValueKind::Float;
    float valueFrom[4] = {}, valueTo[4] = {};
    bool orientToPath = false;
    bool hasLookTarget = false;
    Ref<Transform> lookTransform;
    Vector3 lookPoint;
    float lookTime = 0.0f;
    float lookAhead = 0.05f;
    std::string axis;
};

/// A tween's per-frame state, kept small so that a frame's pass over many tweens reads little memory.
/// `object` is the target; the runner drops the tween when the world reports the object destroyed, before
/// it is freed.
struct TweenState {
    // Read every frame; kept together at the front.
    SceneObject* object = nullptr;
    float time = 1.0f;
    float elapsed = 0.0f;  // below 0 while waiting out the delay
    Vector3 from, to;
    std::uint32_t bornFrame = 0;  // low bits of the frame count are enough to tell "this frame"
    EaseType easeType = kDefaultEase;
    TweenKind kind = TweenKind::Move;
    TweenMethod method = TweenMethod::To;
    LoopType loop = LoopType::None;
    bool isLocal : 1 = false;
    bool realTime : 1 = false;
    bool begun : 1 = false;         // start and end values generated (after the first delay)
    bool cycleStarted : 1 = false;  // "onstart" called for the current loop cycle
    bool reverse : 1 = false;       // ping-pong's way back
    bool paused : 1 = false;
    bool dead : 1 = false;
    bool hasCallbacks : 1 = false;
    bool hasPath : 1 = false;
    bool hasLook : 1 = false;
    bool plainMove : 1 = false;  // begun as a move to a point: no path, look or callbacks
    // The rest.
    Space space = Space::Self;
    std::uint64_t id = 0;  // in start order
    std::unique_ptr<TweenExtra> extra;

    Transform& transform() const { return object->transform(); }
};

class TweenSystem final : public WorldSystem {
  public:
    explicit TweenSystem(World& world) : world_(world) {}

    void AfterUpdate() override;
    void OnObjectDestroyed(SceneObject& object) override;

    /// Takes a prepared tween; it starts at the next advance (after its delay).
    void Add(TweenState state);

    /// Stops the tweens for which `match` is true.
    int StopWhere(const std::function<bool(const TweenState&)>& match);
    /// The same among the tweens of `target`.
    int StopWhere(const SceneObject& target, const std::function<bool(const TweenState&)>& match);
    void SetPaused(SceneObject& target, bool paused);
    /// Running tweens of `target` (null: of the whole world).
    int Count(const SceneObject* target);

    World& world() { return world_; }

    // For the kind units.
    void Kill(TweenState& t) {
        t.dead = true;
        anyDead_ = true;
    }
    /// Sends a callback to its receiver (by default the tween's object); a missing receiver is logged once.
    void Call(TweenState& t, TweenCallback& cb, const MethodArg& arg);

  private:
    /// Advances the common case at once; false when `t` needs the general steps of Advance.
    bool AdvancePlainMove(TweenState& t, std::uint32_t frame, float dt, float unscaledDt);
    void Advance(TweenState& t);
    void Complete(TweenState& t);
    void ConflictCheck(TweenState& t);
    void DropDead();
    void Unindex(const TweenState& t);
    TweenState* Find(std::uint64_t id);
    template <class Fn>
    void ForEachOf(const SceneObject& target, Fn fn);

    World& world_;
    // Both lists are in id order: tweens started during a pass wait in `added_` and join at its end.
    std::vector<TweenState> tweens_;
    std::vector<TweenState> added_;  // started while the list is being advanced
    std::uint64_t nextId_ = 1;
    /// Ids of each object's tweens, dead ones until they are dropped.
    std::unordered_map<const SceneObject*, std::vector<std::uint64_t>> byObject_;
    bool advancing_ = false;
    bool anyDead_ = false;
    // This pass's frame and step lengths, read once.
    std::uint32_t frame_ = 0;
    float dt_ = 0.0f, unscaledDt_ = 0.0f;
};

}  // namespace rs
