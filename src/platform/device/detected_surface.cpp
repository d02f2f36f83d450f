#include "platform/device/detected_surface.h"
#include "platform/core/type_builder.h"

#include <cmath>

namespace rs {

void DetectedSurface::Reflect(TypeBuilder<DetectedSurface>& t) {
    t.Field("topHeight", &DetectedSurface::topHeight).Field("kind", &DetectedSurface::kind);
}
RS_COMPONENT(DetectedSurface)

void DetectedSurface::OnEnable() {
    world().System<DeviceSystem>().AddSurface(*this);
}

void DetectedSurface::OnDisable() {
    world().System<DeviceSystem>().RemoveSurface(*this);
}

bool DetectedSurface::Raycast(Vector3 origin, Vector3 direction, float maxDistance, SurfaceHit& outHit) {
    Matrix4x4 toLocal = transform().worldToLocalMatrix();
    Vector3 lo = toLocal.MultiplyPoint(origin);
    Vector3 ld = toLocal.MultiplyVector(direction);
    if (!(ld.y < -1e-9f) || lo.y < topHeight) return false;
    // The local ray is the world ray under a linear map, so t is the world distance along the unit ray.
    float t = (topHeight - lo.y) / ld.y;
    if (!(t >= 0.0f) || t > maxDistance) return false;
    Vector3 p = lo + ld * t;
    if (std::fabs(p.x) > 0.5f || std::fabs(p.z) > 0.5f) return false;
    outHit.point = origin + direction * t;
    outHit.normal = transform().up();
    outHit.distance = t;
    outHit.surface = this;
    return true;
}

}  // namespace rs
