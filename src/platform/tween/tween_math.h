// Helpers shared by the tween runner and the immediate update operations: damped steps, the
// Catmull-Rom path through a list of points and turning towards a point.
#pragma once

#include <string_view>
#include <vector>

#include "platform/core/mathf.h"
#include "platform/core/transform.h"

namespace rs::tweenmath {

/// Fraction of a smooth time the immediate update operations use for their damped step.
inline constexpr float kUpdateTimePercentage = 0.05f;

/// One critically damped step from `current` towards `target` starting at rest (never overshoots).
inline float DampStep(float current, float target, float smoothTime, float dt) {
    smoothTime = smoothTime < 0.0001f ? 0.0001f : smoothTime;
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    const float exp = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    return target + change * (1.0f + x) * exp;
}
inline float DampStepAngle(float current, float target, float smoothTime, float dt) {
    return DampStep(current, current + Mathf::DeltaAngle(current, target), smoothTime, dt);
}
inline Vector3 DampStep(Vector3 c, Vector3 t, float smoothTime, float dt) {
    return {DampStep(c.x, t.x, smoothTime, dt), DampStep(c.y, t.y, smoothTime, dt),
            DampStep(c.z, t.z, smoothTime, dt)};
}
inline Vector3 DampStepAngles(Vector3 c, Vector3 t, float smoothTime, float dt) {
    return {DampStepAngle(c.x, t.x, smoothTime, dt), DampStepAngle(c.y, t.y, smoothTime, dt),
            DampStepAngle(c.z, t.z, smoothTime, dt)};
}

/// `to` moved by whole turns so that each axis takes the short way from `from`.
inline Vector3 ShortestAngles(Vector3 from, Vector3 to) {
    return {from.x + Mathf::DeltaAngle(from.x, to.x), from.y + Mathf::DeltaAngle(from.y, to.y),
            from.z + Mathf::DeltaAngle(from.z, to.z)};
}

/// Keeps only the change about one axis ("x", "y" or "z"); any other text keeps all three.
inline Vector3 RestrictAxis(Vector3 from, Vector3 to, std::string_view axis) {
    if (axis == "x") return {to.x, from.y, from.z};
    if (axis == "y") return {from.x, to.y, from.z};
    if (axis == "z") return {from.x, from.y, to.z};
    return to;
}

/// Control points for `PathPoint`: the points with one extrapolated point before and after (or, for a
/// closed path, the neighbours across the seam).
std::vector<Vector3> PathControlPoints(const std::vector<Vector3>& points);
/// Point at t (0 start, 1 end) of the Catmull-Rom spline through the control points' inner points.
Vector3 PathPoint(const std::vector<Vector3>& controls, float t);
float PathLength(const std::vector<Vector3>& controls);

/// World Euler angles that make `t` face `worldPoint` (its current ones if the point is on it).
Vector3 LookEulerAngles(const Transform& t, Vector3 worldPoint);

/// Turns `t` towards `worldPoint` about `axis` only (or all axes): at once when `lookTime` is 0, else one
/// damped step of `dt`.
void LookStep(Transform& t, Vector3 worldPoint, float lookTime, std::string_view axis, float dt);

}  // namespace rs::tweenmath
