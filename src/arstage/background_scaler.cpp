/*
 * Recomputes scale and texture mapping every frame, so a change of aspect is picked up at once.
 */
#include "arstage/background_scaler.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace rs {

RS_COMPONENT(BackgroundScaler)

void BackgroundScaler::Start() {
    mat = GetComponent<MeshRenderer>();
}

void BackgroundScaler::Update() {
    Camera* main = Camera::Main(world());
    if (!main) return;
    const float aspect = main->aspect();
    const float height = transform().localScale().y;
    transform().SetLocalScale({-(height * aspect), height, 1.0f});
    if (!mat) return;
    mat->material.SetTextureScale("_MainTex", {aspect, 1.0f});
    // Half the extra width is moved to each side: at aspect 1.5 the scale is 1.5 and the offset
    // -0.25, so u runs from -0.25 to 1.25 around 0.5.
    mat->material.SetTextureOffset("_MainTex", {(aspect - 1.0f) * -0.5f, 0.0f});
}

}  // namespace rs
