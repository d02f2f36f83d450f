// The angles read back from the rotation lie in [0, 360); each is taken as the turn nearest to its smoothed
// value, so a view tilted just below 0 degrees keeps smoothing from there instead of swinging through 180.
#include "arstage/my_accelerometer_ar.h"

#include "platform/core/type_builder.h"

#include "arstage/math_helper.h"
#include "platform/core/mathf.h"
#include "platform/core/world.h"
#include "platform/device/device_system.h"

namespace rs {

void MyAccelerometerAR::Reflect(TypeBuilder<MyAccelerometerAR>& t) {
    t.Field("speed", &MyAccelerometerAR::speed)
        .Field("smoothEAZ", &MyAccelerometerAR::smoothEAZ)
        .Field("smoothEAX", &MyAccelerometerAR::smoothEAX)
        .Field("smoothEAY", &MyAccelerometerAR::smoothEAY)
        .Field("smoothTZ", &MyAccelerometerAR::smoothTZ);
}
RS_COMPONENT(MyAccelerometerAR)

void MyAccelerometerAR::Update() {
    const float dt = world().time().deltaTime();
    value = world().System<DeviceSystem>().acceleration().normalized();
    const Vector3 euler = transform().localEulerAngles();
    const float ez = smoothEAZ + Mathf::DeltaAngle(smoothEAZ, euler.z);
    const float ex = smoothEAX + Mathf::DeltaAngle(smoothEAX, euler.x);
    const float roll = MathHelper::Smooth(smoothEAZ, 10.0f, ez - value.x * 89.0f, dt);
    const float pitch = MathHelper::Smooth(smoothEAX, 15.0f, ex - value.z * 89.0f, dt);
    transform().SetLocalEulerAngles({pitch, euler.y, roll});
    const Vector3 position = transform().position();
    const float z = MathHelper::Smooth(smoothTZ, 10.0f, position.z - value.z * speed, dt);
    transform().SetPosition({position.x, position.y, z});
}

}  // namespace rs
