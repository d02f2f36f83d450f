// A particle effect simulated on the CPU (fires, hose spray, exhaust): emits particles at a rate from a
// cone or sphere around the object, ages and moves them every frame, and keeps the live ones for the
// renderer to draw (`particles()`). Settings follow the usual modules: main (duration, looping, start
// lifetime, speed, size, colour, gravity, maximum count, simulation space), emission (rate over time) and
// shape.
#pragma once

#include <span>
#include <vector>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

enum class ParticleCurveMode { Constant, TwoConstants };
std::span<const char* const> EnumNames(ParticleCurveMode*);

/// A start value: one constant, or a random pick between two for each particle.
struct ParticleMinMax {
    ParticleCurveMode mode = ParticleCurveMode::Constant;
    float constant = 1.0f;
    float constantMin = 1.0f;
    float constantMax = 1.0f;

    ParticleMinMax() = default;
    ParticleMinMax(float value) : constant(value), constantMin(value), constantMax(value) {}
};

/// Designer form: a number (a constant) or {"min": a, "max": b} (two constants).
template <>
struct FieldCodec<ParticleMinMax> {
    static const char* Name() { return "number or {min, max}"; }
    static bool Read(const nlohmann::json& j, ParticleMinMax& out, FieldReadContext& ctx);
    static void Write(const ParticleMinMax& v, nlohmann::json& j, FieldWriteContext& ctx);
};

enum class ParticleSimulationSpace { Local, World };
std::span<const char* const> EnumNames(ParticleSimulationSpace*);

struct ParticleMainModule {
    float duration = 5.0f;
    bool loop = true;
    bool playOnAwake = true;
    ParticleMinMax startLifetime{5.0f};
    ParticleMinMax startSpeed{5.0f};
    ParticleMinMax startSize{1.0f};
    Color startColor = Color::white();
    /// Multiple of the world's gravity (9.81 down) acting on the particles.
    float gravityModifier = 0.0f;
    int maxParticles = 1000;
    ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::Local;

    /// The scale of the start lifetime. For a constant lifetime it is that constant (setting it sets the
    /// constant); for two constants it is the larger one, and setting it scales both.
    float startLifetimeMultiplier() const;
    void SetStartLifetimeMultiplier(float value);

    static void Reflect(RecordBuilder<ParticleMainModule>& r);
};

struct ParticleEmissionModule {
    bool enabled = true;
    /// Particles per second while playing.
    float rateOverTime = 10.0f;
    static void Reflect(RecordBuilder<ParticleEmissionModule>& r);
};

enum class ParticleShapeType { Cone, Sphere };
std::span<const char* const> EnumNames(ParticleShapeType*);

struct ParticleShapeModule {
    /// Cone: along the object's forward axis, spreading by `angle` degrees from a disc of `radius`.
    ParticleShapeType shapeType = ParticleShapeType::Cone;
    float angle = 25.0f;
    float radius = 1.0f;
    static void Reflect(RecordBuilder<ParticleShapeModule>& r);
};

struct Particle {
    /// In the object's space (local simulation) or the world's.
    Vector3 position;
    Vector3 velocity;
    Color color;
    float size = 1.0f;
    float startLifetime = 1.0f;
    float remainingLifetime = 1.0f;
};

class ParticleSystem : public Component {
  public:
    static void Reflect(TypeBuilder<ParticleSystem>& t);

    ParticleMainModule main;
    ParticleEmissionModule emission;
    ParticleShapeModule shape;

    void Awake() override;
    void Update() override;

    /// Starts (or resumes) emitting; with children, every particle system below too.
    void Play(bool withChildren = true);
    /// Stops emitting; the live particles fade out over their remaining lifetime unless cleared.
    void Stop(bool withChildren = true, bool clear = false);
    void Pause(bool withChildren = true);
    void Clear(bool withChildren = true);
    /// Emits `count` particles at once.
    void Emit(int count);

    bool IsPlaying() const { return playing_; }
    bool IsPaused() const { return paused_; }
    /// Not playing and no particle left.
    bool IsStopped() const { return !playing_ && !paused_ && particles_.empty(); }
    bool IsEmitting() const { return playing_ && emission.enabled && (main.loop || time_ < main.duration); }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    std::span<const Particle> particles() const { return particles_; }
    /// Seconds since the system started playing (wraps with the duration when looping).
    float time() const { return time_; }

    /// Advances the simulation by `dt` seconds (the frame update does this with the frame time).
    void Simulate(float dt);

  private:
    template <class Fn>
    void ForEachSystem(bool withChildren, Fn&& fn);
    float Sample(const ParticleMinMax& v);
    void EmitOne();

    std::vector<Particle> particles_;
    bool playing_ = false;
    bool paused_ = false;
    float time_ = 0.0f;
    float emitDebt_ = 0.0f;
};

}  // namespace rs
