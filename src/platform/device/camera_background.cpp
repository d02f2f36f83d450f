/*
 * Turns the size settings into a running camera feed: Start and outside callers go through
 * ChangeResolutionAndPlay, which scales the requested size, passes it to the texture and then
 * plays it.
 */
#include "platform/device/camera_background.h"
#include "platform/core/type_builder.h"

#include <cmath>

namespace rs {

void CameraBackground::Reflect(TypeBuilder<CameraBackground>& t) {
    t.Field("requestedWidth", &CameraBackground::requestedWidth)
        .Field("requestedHeight", &CameraBackground::requestedHeight)
        .Field("playOnStart", &CameraBackground::playOnStart)
        .Field("showBackground", &CameraBackground::showBackground);
}
RS_COMPONENT(CameraBackground)

CameraImageTexture& CameraBackground::texture() {
    if (!texture_) texture_ = std::make_unique<CameraImageTexture>(world(), requestedWidth, requestedHeight);
    return *texture_;
}

bool CameraBackground::ChangeResolutionAndPlay(float factor) {
    // Written as a negated test so that NaN also falls back to 1.
    if (!(factor > 0.0f) || !std::isfinite(factor)) factor = 1.0f;
    // 640 at a factor of 0.5 gives 320; a tiny factor rounds to 0 and is raised to 1.
    int w = std::max(1, static_cast<int>(std::lround(static_cast<float>(requestedWidth) * factor)));
    int h = std::max(1, static_cast<int>(std::lround(static_cast<float>(requestedHeight) * factor)));
    CameraImageTexture& tex = texture();
    tex.SetRequestedSize(w, h);
    if (!tex.Play()) {
        LogWarning("camera background: " + tex.error());
        return false;
    }
    return true;
}

void CameraBackground::Start() {
    if (playOnStart && !texture().IsPlaying()) ChangeResolutionAndPlay(1.0f);
}

void CameraBackground::OnDisable() {
    // Tests the pointer instead of calling texture(), which would create a texture just to stop
    // it.
    if (texture_) texture_->Stop();
}

}  // namespace rs
