/*
 * Keeps one Image object for the texture's whole life and refills it in place from DeviceSystem,
 * so holders of sharedPixels() can follow it by watching the revision. GetPixels compares the
 * device's camera frame number with the one last fetched and asks for pixels again when they
 * differ or the size was set anew.
 */
#include "platform/device/camera_image_texture.h"

#include <algorithm>

#include "platform/core/world.h"
#include "platform/device/device_system.h"

namespace rs {

CameraImageTexture::CameraImageTexture(World& world, int requestedWidth, int requestedHeight)
    : world_(world),
      requestedWidth_(std::clamp(requestedWidth, 1, 8192)),
      requestedHeight_(std::clamp(requestedHeight, 1, 8192)) {}

bool CameraImageTexture::Play() {
    if (!world_.System<DeviceSystem>().cameraAvailable) {
        error_ = "no camera device";
        playing_ = false;
        return false;
    }
    error_.clear();
    playing_ = true;
    return true;
}

void CameraImageTexture::SetRequestedSize(int width, int height) {
    requestedWidth_ = std::clamp(width, 1, 8192);
    requestedHeight_ = std::clamp(height, 1, 8192);
    fetched_ = false;
}

const Image& CameraImageTexture::GetPixels() {
    if (!playing_) {
        if (!frame_->empty()) {
            *frame_ = {};
            ++revision_;
        }
        fetched_ = false;
        return *frame_;
    }
    DeviceSystem& device = world_.System<DeviceSystem>();
    std::uint64_t frame = device.cameraFrame();
    if (!fetched_ || frame != fetchedFrame_) {
        if (!device.CameraImage(requestedWidth_, requestedHeight_, *frame_)) {
            error_ = "no camera device";
            playing_ = false;
        }
        fetched_ = true;
        fetchedFrame_ = frame;
        // Also counted when the fetch failed, because CameraImage has emptied the shared image by
        // then.
        ++revision_;
    }
    return *frame_;
}

// Turns false once GetPixels has taken the current camera frame, so ask before fetching.
bool CameraImageTexture::DidUpdateThisFrame() const {
    return playing_ && (!fetched_ || world_.System<DeviceSystem>().cameraFrame() != fetchedFrame_);
}

}  // namespace rs
