/*
 * Each Update starts from the rest pose, averages the latest acceleration samples and swings the
 * camera around the pivot by two angles derived from the average. Start has to record the rest
 * pose first, since both Update and OnDisable return to it.
 */
#include "arstage/gravity_camera.h"

#include "platform/core/mathf.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/device/device_system.h"

namespace rs {

void GravityCamera::Reflect(TypeBuilder<GravityCamera>& t) {
    t.Field("target", &GravityCamera::target)
        .Field("centerOffset", &GravityCamera::centerOffset)
        .Field("sensitivity", &GravityCamera::sensitivity)
        .Field("horizontalRange", &GravityCamera::horizontalRange)
        .Field("verticalRange", &GravityCamera::verticalRange)
        .Field("filterWindowSize", &GravityCamera::filterWindowSize);
}
RS_COMPONENT(GravityCamera)

void GravityCamera::Start() {
    initialPosition = transform().position();
    initialRotation = transform().rotation();
    filter.clear();
    started_ = true;
}

void GravityCamera::Update() {
    // RotateAround changes the current pose, so without this reset the swing would add up from
    // frame to frame.
    transform().SetPositionAndRotation(initialPosition, initialRotation);
    filter.push_back(world().System<DeviceSystem>().acceleration());
    // The window is held to at least 1, so the divisions below never divide by zero.
    while (filter.size() > static_cast<std::size_t>(std::max(1, filterWindowSize)))
        filter.pop_front();
    float avgX = 0.0f;
    float avgY = 0.0f;
    for (const Vector3& g : filter) {
        avgX += g.x;
        avgY += g.y;
    }
    avgX /= static_cast<float>(filter.size());
    avgY /= static_cast<float>(filter.size());
    // An average x of 0.5 with a range of 60 gives -30 degrees.
    const float horizontal = Mathf::Clamp(-avgX * horizontalRange, -horizontalRange, horizontalRange);
    // An average y of -0.5 is the neutral tilt; with a range of 30, y = -1 gives -30 and y = 0
    // gives +30.
    const float vertical = Mathf::Clamp(verticalRange * (avgY + 0.5f) * 2.0f, -verticalRange, verticalRange);
    // The camera is already back at its rest pose here, and the error is logged once, not every
    // frame.
    if (!target) {
        if (!reportedNoTarget_) LogError("GravityCamera: no target to orbit");
        reportedNoTarget_ = true;
        return;
    }
    const Vector3 pivot = target->transform().position() + centerOffset;
    transform().RotateAround(pivot, Vector3::up(), horizontal);
    transform().RotateAround(pivot, Vector3(1, 0, 0), vertical);
}

void GravityCamera::OnDisable() {
    // Before Start the stored pose holds no rest pose, so restoring it would misplace the camera.
    if (started_) transform().SetPositionAndRotation(initialPosition, initialRotation);
}

}  // namespace rs
