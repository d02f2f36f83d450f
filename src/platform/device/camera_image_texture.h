// The device camera as a texture: asks for a size, plays, and hands out the current frame as 8-bit RGBA.
// Works headless; the renderer uploads the pixels when it shows them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/device/image.h"

namespace rs {

class World;

class CameraImageTexture {
  public:
    CameraImageTexture(World& world, int requestedWidth, int requestedHeight);

    /// Starts the camera; false with `error()` set when the device has no camera.
    bool Play();
    void Stop() { playing_ = false; }
    bool IsPlaying() const { return playing_; }
    /// Asks for another size; the next frame comes at that size.
    void SetRequestedSize(int width, int height);
    int requestedWidth() const { return requestedWidth_; }
    int requestedHeight() const { return requestedHeight_; }
    /// Size of the frames delivered (the requested size once playing, 0 before).
    int width() const { return playing_ ? requestedWidth_ : 0; }
    int height() const { return playing_ ? requestedHeight_ : 0; }
    /// The current frame; empty while stopped. Fetched once per camera frame.
    const Image& GetPixels();
    /// The current frame as a shared image for a material (`material.liveTexture`), refreshed in place by
    /// GetPixels; `revision()` counts the refreshes (`material.liveRevision`).
    std::shared_ptr<const Image> sharedPixels() const { return frame_; }
    std::uint64_t revision() const { return revision_; }
    /// True when the camera delivered a new frame since the previous frame of the world.
    bool DidUpdateThisFrame() const;
    const std::string& error() const { return error_; }

  private:
    World& world_;
    int requestedWidth_;
    int requestedHeight_;
    bool playing_ = false;
    bool fetched_ = false;
    std::uint64_t fetchedFrame_ = 0;
    std::uint64_t revision_ = 0;
    std::shared_ptr<Image> frame_ = std::make_shared<Image>();
    std::string error_;
};

}  // namespace rs
