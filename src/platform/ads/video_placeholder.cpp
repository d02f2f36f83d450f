/*
 * Builds a full-screen panel with a caption and a countdown, and takes it down when the time is
 * up. Show creates the objects, the owner then calls Advance with each frame's time, and Hide
 * returns everything to the idle state.
 */
#include "platform/ads/video_placeholder.h"

#include <cmath>

#include "platform/core/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_image.h"

namespace rs {

namespace {
constexpr int kAboveEveryCanvas = 30000;

RectTransform& Stretch(SceneObject& o) {
    RectTransform& rt = o.AddComponent<RectTransform>();
    rt.anchorMin = {0, 0};
    rt.anchorMax = {1, 1};
    rt.sizeDelta = {0, 0};
    return rt;
}
}  // namespace

void VideoPlaceholder::Show(World& world, const std::string& caption, float seconds) {
    // Removes a panel still on screen, so a second Show replaces it.
    Hide();
    world_ = &world;
    caption_ = caption;
    left_ = seconds;
    showing_ = true;
    SceneObject& panel = world.CreateObject("AdPlaceholder");
    Canvas& canvas = panel.AddComponent<Canvas>();
    canvas.sortingOrder = kAboveEveryCanvas;
    SceneObject& back = world.CreateObject("Background", &panel.transform());
    Stretch(back);
    back.AddComponent<UiImage>().color = Color(0.02f, 0.02f, 0.05f, 1.0f);
    SceneObject& labelObject = world.CreateObject("Countdown", &panel.transform());
    Stretch(labelObject);
    Text& label = labelObject.AddComponent<Text>();
    label.fontSize = 40;
    label.alignment = TextAnchor::MiddleCenter;
    label.color = Color::white();
    panel_ = &panel;
    label_ = &label;
    WriteLabel();
}

void VideoPlaceholder::WriteLabel() {
    // Rounded up: 4.2 seconds left reads 5, and the last fraction of a second reads 1.
    if (label_) label_->text = caption_ + "\n" + std::to_string(static_cast<int>(std::ceil(left_))) + " s";
}

bool VideoPlaceholder::Advance(float dt) {
    if (!showing_) return false;
    left_ -= dt;
    // A duration of 0 ends on the first call, even with a dt of 0.
    if (left_ > 0.0f) {
        WriteLabel();
        return false;
    }
    Hide();
    return true;
}

void VideoPlaceholder::Hide() {
    // Before the first Show and after an earlier Hide there is no panel, so repeated calls do
    // nothing here.
    if (world_ && panel_) world_->Destroy(panel_.get());
    panel_ = {};
    label_ = {};
    showing_ = false;
    left_ = 0.0f;
}

}  // namespace rs
