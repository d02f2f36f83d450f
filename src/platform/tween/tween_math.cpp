// Paths and look helpers of the tween library.
#include "platform/tween/tween_math.h"

#include <algorithm>

namespace rs::tweenmath {

// Builds and samples Catmull-Rom paths and turns transforms towards a point. PathControlPoints
// adds a point at each end because PathPoint needs a neighbour on both sides of a section, and
// PathLength adds up samples of PathPoint. LookStep takes its goal from LookEulerAngles, limits it
// to an axis and damps it.
std::vector<Vector3> PathControlPoints(const std::vector<Vector3>& points) {
    std::vector<Vector3> controls;
    const std::size_t n = points.size();
    if (n < 2) return controls;
    controls.reserve(n + 2);
    const bool closed = points.front() == points.back() && n > 2;
    controls.push_back(closed ? points[n - 2] : points[0] + (points[0] - points[1]));
    controls.insert(controls.end(), points.begin(), points.end());
    controls.push_back(closed ? points[1] : points[n - 1] + (points[n - 1] - points[n - 2]));
    return controls;
}

Vector3 PathPoint(const std::vector<Vector3>& pts, float t) {
    // Three path points make five control points and so two sections.
    const int sections = static_cast<int>(pts.size()) - 3;
    if (sections < 1) return pts.empty() ? Vector3{} : pts.front();
    // The clamp keeps t = 1 inside the last section: with two sections, current is 1 and u is 1
    // instead of reading past the end.
    int current = std::clamp(static_cast<int>(std::floor(t * static_cast<float>(sections))), 0, sections - 1);
    const float u = t * static_cast<float>(sections) - static_cast<float>(current);
    const Vector3 a = pts[current], b = pts[current + 1], c = pts[current + 2], d = pts[current + 3];
    return 0.5f * ((-1.0f * a + 3.0f * b - 3.0f * c + d) * (u * u * u) +
                   (2.0f * a - 5.0f * b + 4.0f * c - d) * (u * u) + (c - a) * u + 2.0f * b);
}

float PathLength(const std::vector<Vector3>& controls) {
    const int sections = static_cast<int>(controls.size()) - 3;
    if (sections < 1) return 0.0f;
    // Twenty straight pieces per section approximate the curve.
    const int samples = sections * 20;
    float length = 0.0f;
    Vector3 previous = PathPoint(controls, 0.0f);
    for (int i = 1; i <= samples; ++i) {
        Vector3 p = PathPoint(controls, static_cast<float>(i) / static_cast<float>(samples));
        length += Vector3::Distance(previous, p);
        previous = p;
    }
    return length;
}

Vector3 LookEulerAngles(const Transform& t, Vector3 worldPoint) {
    Vector3 dir = worldPoint - t.position();
    // A point on the transform itself gives no direction to look in.
    if (dir.sqrMagnitude() < 1e-12f) return t.eulerAngles();
    return Quaternion::LookRotation(dir, Vector3::up()).eulerAngles();
}

void LookStep(Transform& t, Vector3 worldPoint, float lookTime, std::string_view axis, float dt) {
    const Vector3 current = t.eulerAngles();
    Vector3 goal = ShortestAngles(current, RestrictAxis(current, LookEulerAngles(t, worldPoint), axis));
    // A look time of 1 second damps with a smooth time of 0.05.
    if (lookTime > 0.0f) goal = DampStepAngles(current, goal, lookTime * kUpdateTimePercentage, dt);
    t.SetEulerAngles(goal);
}

}  // namespace rs::tweenmath
