// The particle system's simulation: emission by rate, ageing, motion under gravity, start values.
#include "platform/particles/particle_system.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

namespace {

// The names stand in the order of the enumerators (Constant, TwoConstants), so a table and its
// enum must change together; the same holds for the two tables below.
constexpr const char* kCurveModeNames[] = {"constant", "twoConstants"};
constexpr const char* kSpaceNames[] = {"local", "world"};
constexpr const char* kShapeNames[] = {"cone", "sphere"};
constexpr float kGravity = 9.81f;

}  // namespace

// The pointer parameter is never read; its type alone selects the overload for an enum.
std::span<const char* const> EnumNames(ParticleCurveMode*) {
    return kCurveModeNames;
}
std::span<const char* const> EnumNames(ParticleSimulationSpace*) {
    return kSpaceNames;
}
std::span<const char* const> EnumNames(ParticleShapeType*) {
    return kShapeNames;
}

// Takes a plain number, or an object with exactly the keys min and max, both numbers; an extra key
// is an error. A failed read reports through ctx and leaves out untouched. The order of min and
// max is not checked here, because Sample sorts them.
bool FieldCodec<ParticleMinMax>::Read(const nlohmann::json& j, ParticleMinMax& out, FieldReadContext& ctx) {
    if (j.is_number()) {
        out = ParticleMinMax(j.get<float>());
        return true;
    }
    if (j.is_object() && j.size() == 2 && j.contains("min") && j.contains("max") && j["min"].is_number() &&
        j["max"].is_number()) {
        out.mode = ParticleCurveMode::TwoConstants;
        out.constantMin = j["min"].get<float>();
        out.constantMax = j["max"].get<float>();
        // Keeps constant in step with constantMax, as SetStartLifetimeMultiplier also does.
        out.constant = out.constantMax;
        return true;
    }
    ctx.Error("expected a number or {\"min\": number, \"max\": number}");
    return false;
}

void FieldCodec<ParticleMinMax>::Write(const ParticleMinMax& v, nlohmann::json& j, FieldWriteContext&) {
    if (v.mode == ParticleCurveMode::Constant) {
        j = v.constant;
    } else {
        j = {{"min", v.constantMin}, {"max", v.constantMax}};
    }
}

float ParticleMainModule::startLifetimeMultiplier() const {
    return startLifetime.mode == ParticleCurveMode::Constant ? startLifetime.constant
                                                             : startLifetime.constantMax;
}

void ParticleMainModule::SetStartLifetimeMultiplier(float value) {
    if (startLifetime.mode == ParticleCurveMode::Constant) {
        startLifetime.constant = value;
        startLifetime.constantMin = startLifetime.constantMax = value;
        return;
    }
    const float old = startLifetime.constantMax;
    // Scaling keeps the ratio between the ends: a range of 2 to 4 set to 8 becomes 4 to 8. An old
    // maximum of zero has no ratio to keep and cannot be divided by, so both ends become value.
    startLifetime.constantMin = old != 0.0f ? startLifetime.constantMin * value / old : value;
    startLifetime.constantMax = value;
    startLifetime.constant = value;
}

void ParticleMainModule::Reflect(RecordBuilder<ParticleMainModule>& r) {
    r.Field("duration", &ParticleMainModule::duration)
        .Field("loop", &ParticleMainModule::loop)
        .Field("playOnAwake", &ParticleMainModule::playOnAwake)
        .Field("startLifetime", &ParticleMainModule::startLifetime)
        .Field("startSpeed", &ParticleMainModule::startSpeed)
        .Field("startSize", &ParticleMainModule::startSize)
        .Field("startColor", &ParticleMainModule::startColor)
        .Field("gravityModifier", &ParticleMainModule::gravityModifier)
        .Field("maxParticles", &ParticleMainModule::maxParticles)
        .Field("simulationSpace", &ParticleMainModule::simulationSpace);
}

void ParticleEmissionModule::Reflect(RecordBuilder<ParticleEmissionModule>& r) {
    r.Field("enabled", &ParticleEmissionModule::enabled)
        .Field("rateOverTime", &ParticleEmissionModule::rateOverTime);
}

void ParticleShapeModule::Reflect(RecordBuilder<ParticleShapeModule>& r) {
    r.Field("shapeType", &ParticleShapeModule::shapeType)
        .Field("angle", &ParticleShapeModule::angle)
        .Field("radius", &ParticleShapeModule::radius);
}

void ParticleSystem::Reflect(TypeBuilder<ParticleSystem>& t) {
    t.Field("main", &ParticleSystem::main)
        .Field("emission", &ParticleSystem::emission)
        .Field("shape", &ParticleSystem::shape);
}

void ParticleSystem::Awake() {
    // Starts this system alone, since every system has its own playOnAwake and decides in its own
    // Awake.
    if (main.playOnAwake) Play(false);
}

void ParticleSystem::Update() {
    Simulate(world().time().deltaTime());
}

template <class Fn>
void ParticleSystem::ForEachSystem(bool withChildren, Fn&& fn) {
    if (!withChildren) {
        fn(*this);
        return;
    }
    for (ParticleSystem* p : gameObject().GetComponentsInChildren<ParticleSystem>(true))
        fn(*p);
}

void ParticleSystem::Play(bool withChildren) {
    ForEachSystem(withChildren, [](ParticleSystem& p) {
        // Only a start from the stopped state rewinds. Resuming after Pause, or calling Play while
        // already playing, keeps the clock and the fraction of a particle still owed.
        if (!p.playing_ && !p.paused_) {
            p.time_ = 0.0f;
            p.emitDebt_ = 0.0f;
        }
        p.playing_ = true;
        p.paused_ = false;
    });
}

void ParticleSystem::Stop(bool withChildren, bool clear) {
    ForEachSystem(withChildren, [clear](ParticleSystem& p) {
        // Without clear the particles stay, and because paused_ is reset too, Simulate goes on
        // ageing them until they expire.
        p.playing_ = false;
        p.paused_ = false;
        if (clear) p.particles_.clear();
    });
}

void ParticleSystem::Pause(bool withChildren) {
    ForEachSystem(withChildren, [](ParticleSystem& p) {
        // A stopped system is not marked as paused, so its next Play still starts from time zero.
        if (p.playing_) {
            p.playing_ = false;
            p.paused_ = true;
        }
    });
}

void ParticleSystem::Clear(bool withChildren) {
    ForEachSystem(withChildren, [](ParticleSystem& p) { p.particles_.clear(); });
}

void ParticleSystem::Emit(int count) {
    for (int i = 0; i < count; ++i)
        EmitOne();
}

float ParticleSystem::Sample(const ParticleMinMax& v) {
    if (v.mode == ParticleCurveMode::Constant) return v.constant;
    // The ends are sorted here, so a range entered as 5 to 2 samples the same as 2 to 5.
    return world().random().Range(std::min(v.constantMin, v.constantMax),
                                  std::max(v.constantMin, v.constantMax));
}

void ParticleSystem::EmitOne() {
    // A full system drops the new particle instead of replacing an old one. A negative maximum
    // counts as zero.
    if (static_cast<int>(particles_.size()) >= std::max(0, main.maxParticles)) return;
    RandomSource& random = world().random();
    Vector3 origin, direction;
    if (shape.shapeType == ParticleShapeType::Sphere) {
        // The direction also places the origin, so a particle flies straight away from the centre
        // of the sphere.
        direction = random.onUnitSphere();
        origin = direction * (shape.radius * random.value());
    } else {
        const Vector2 disc = random.insideUnitCircle();
        origin = Vector3{disc.x, disc.y, 0.0f} * shape.radius;
        // The tilt grows with the distance from the disc's centre: at 25 degrees the tangent is
        // about 0.47, so a particle on the rim leaves at 25 degrees and one at the centre goes
        // straight ahead. The clamp stops short of 90 degrees, where the tangent blows up.
        const float spread = std::tan(Mathf::Clamp(shape.angle, 0.0f, 89.0f) * Mathf::Deg2Rad);
        direction = (Vector3::forward() + Vector3{disc.x, disc.y, 0.0f} * spread).normalized();
    }
    Particle p;
    p.position = origin;
    p.velocity = direction * Sample(main.startSpeed);
    if (main.simulationSpace == ParticleSimulationSpace::World) {
        p.position = transform().TransformPoint(origin);
        p.velocity = transform().TransformDirection(p.velocity);
    }
    p.color = main.startColor;
    p.size = Sample(main.startSize);
    p.startLifetime = p.remainingLifetime = Sample(main.startLifetime);
    // A sampled lifetime of zero or less yields no particle.
    if (p.startLifetime > 0.0f) particles_.push_back(p);
}

void ParticleSystem::Simulate(float dt) {
    if (paused_ || dt <= 0.0f) return;
    // Age and move the live particles; gravity acts down in the world.
    Vector3 gravity{0.0f, -kGravity * main.gravityModifier, 0.0f};
    // Local particles store their velocity in the object's axes, so world down must be turned into
    // those axes or a tilted object would bend the fall.
    if (main.simulationSpace == ParticleSimulationSpace::Local)
        gravity = transform().InverseTransformDirection(gravity);
    for (auto& p : particles_) {
        p.remainingLifetime -= dt;
        // Velocity is updated before position, so the new speed already counts in this step: from
        // rest, with a modifier of 1 and dt 0.1, velocity becomes -0.981 and the particle drops
        // 0.0981.
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.remainingLifetime <= 0.0f; });

    if (!playing_) return;
    float emitting = dt;
    // Emits only for the part of the step that lies inside the duration: at time 4.9 of 5 with dt
    // 0.25, that is 0.1 seconds. It needs time_ from before the step, hence the advance
    // afterwards.
    if (!main.loop) emitting = std::clamp(main.duration - time_, 0.0f, dt);
    time_ += dt;
    if (emission.enabled && emission.rateOverTime > 0.0f) {
        // Carries fractions over between steps. At 10 per second and dt 0.016 each step adds 0.16,
        // so the seventh reaches 1.12, emits one and keeps 0.12. The whole part is paid off even
        // if the particle limit drops some, so no burst builds up.
        emitDebt_ += emission.rateOverTime * emitting;
        const int n = static_cast<int>(emitDebt_);
        emitDebt_ -= static_cast<float>(n);
        Emit(n);
    }
    if (main.loop) {
        // A duration of zero is skipped because fmod by zero gives NaN, which would stick in
        // time_.
        if (main.duration > 0.0f) time_ = std::fmod(time_, main.duration);
    } else if (time_ >= main.duration && particles_.empty()) {
        // Reached once the time is up and the last particle has gone, so IsPlaying stays true
        // while the tail fades.
        playing_ = false;
    }
}

RS_COMPONENT(ParticleSystem)

}  // namespace rs
