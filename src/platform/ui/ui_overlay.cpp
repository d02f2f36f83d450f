/*
 * An immediate-mode overlay: after NewFrame the caller declares its labels, buttons and sliders
 * again, and each is stacked down the current area or screen. Pointer calls test the items
 * declared so far and queue clicks and slider values, which the next matching Button or
 * HorizontalSlider call returns. Controls are matched by ordinal within their kind, so the order
 * of declaration must stay the same between frames for input to reach the right one.
 */
#include "platform/ui/ui_overlay.h"

#include <algorithm>
#include <cmath>

namespace rs {

// Captures and pending input are left alone: a press can span frames, and a queued click waits for
// its Button call.
void UiOverlay::NewFrame() {
    items_.clear();
    area_ = {};
    row_ = {};
    screenFrame_ = {screen_, screen_.y, true};
}

// Returned by reference because callers advance its cursor.
UiOverlay::Frame& UiOverlay::CurrentFrame() {
    return area_.open ? area_ : screenFrame_;
}

void UiOverlay::BeginArea(UiRect screenRect) {
    area_ = {screenRect, screenRect.y, true};
    row_ = {};
}

void UiOverlay::EndArea() {
    // The row must close while the area is still open, since EndHorizontal takes its width and
    // cursor from the current frame.
    if (row_.open) EndHorizontal();
    area_ = {};
}

void UiOverlay::BeginHorizontal() {
    if (row_.open) return;
    // Stores an index, not a pointer, because items_ may reallocate as the row fills.
    row_ = {true, items_.size(), CurrentFrame().cursorY};
}

void UiOverlay::EndHorizontal() {
    if (!row_.open) return;
    row_.open = false;
    Frame& f = CurrentFrame();
    std::size_t n = items_.size() - row_.first;
    // An empty row takes no height, and the division below needs at least one item.
    if (n == 0) return;
    // With a width of 100, a spacing of 5 and three items, each is (100 - 10) / 3 = 30 wide, at
    // offsets 0, 35 and 70.
    float w = (f.rect.width - kSpacing * static_cast<float>(n - 1)) / static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) {
        UiRect& r = items_[row_.first + i].rect;
        r.x = f.rect.x + static_cast<float>(i) * (w + kSpacing);
        r.width = w;
    }
    f.cursorY += kRowHeight + kSpacing;
}

UiRect UiOverlay::NextRect() {
    Frame& f = CurrentFrame();
    // Inside a row the item count is not known yet, so each item gets the full width until
    // EndHorizontal divides it, and the cursor stays put.
    if (row_.open) return {f.rect.x, row_.y, f.rect.width, kRowHeight};
    UiRect r{f.rect.x, f.cursorY, f.rect.width, kRowHeight};
    f.cursorY += kRowHeight + kSpacing;
    return r;
}

// Must be called before the new item is pushed: after two buttons and a label, the next button
// gets 2.
int UiOverlay::NextOrdinal(Kind kind) const {
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [kind](const Item& i) { return i.kind == kind; }));
}

bool UiOverlay::IsCaptured(Kind kind, int ordinal) const {
    return std::any_of(captures_.begin(), captures_.end(),
                       [&](const Capture& c) { return c.kind == kind && c.ordinal == ordinal; });
}

void UiOverlay::Label(std::string_view text) {
    Label(text, Color::white());
}

void UiOverlay::Label(std::string_view text, Color color) {
    Item item{Kind::Label, NextRect(), std::string(text)};
    item.color = color;
    item.ordinal = NextOrdinal(Kind::Label);
    items_.push_back(std::move(item));
}

void UiOverlay::Box(UiRect screenRect, Color color) {
    Item item{Kind::Box, screenRect, {}};
    item.color = color;
    item.ordinal = NextOrdinal(Kind::Box);
    items_.push_back(std::move(item));
}

bool UiOverlay::Button(std::string_view text) {
    Item item{Kind::Button, NextRect(), std::string(text)};
    item.ordinal = NextOrdinal(Kind::Button);
    item.pressed = IsCaptured(Kind::Button, item.ordinal);
    auto it = std::find(pendingClicks_.begin(), pendingClicks_.end(), item.ordinal);
    bool clicked = it != pendingClicks_.end();
    // One entry is taken per call, so a second click queued for the same button is left for a
    // later call.
    if (clicked) pendingClicks_.erase(it);
    items_.push_back(std::move(item));
    return clicked;
}

float UiOverlay::HorizontalSlider(float value, float minValue, float maxValue) {
    Item item{Kind::Slider, NextRect(), {}};
    item.ordinal = NextOrdinal(Kind::Slider);
    item.minValue = minValue;
    item.maxValue = maxValue;
    auto it = std::find_if(pendingSliders_.begin(), pendingSliders_.end(),
                           [&](const auto& p) { return p.first == item.ordinal; });
    if (it != pendingSliders_.end()) {
        // The range may differ from the one the value was queued under, and its limits may be
        // reversed.
        float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
        value = std::clamp(it->second, lo, hi);
        pendingSliders_.erase(it);
    }
    item.value = value;
    items_.push_back(std::move(item));
    return value;
}

const UiOverlay::Item* UiOverlay::FindButton(std::string_view caption) const {
    for (const Item& i : items_) {
        if (i.kind == Kind::Button && i.text == caption) return &i;
    }
    return nullptr;
}

const UiOverlay::Item* UiOverlay::FindSlider(int ordinal) const {
    for (const Item& i : items_) {
        if (i.kind == Kind::Slider && i.ordinal == ordinal) return &i;
    }
    return nullptr;
}

const UiOverlay::Item* UiOverlay::Find(Kind kind, int ordinal) const {
    for (const Item& i : items_) {
        if (i.kind == kind && i.ordinal == ordinal) return &i;
    }
    return nullptr;
}

// Keeps one value per slider, the latest, so several moves between two declarations give a single
// change.
void UiOverlay::QueueSlider(int ordinal, float value) {
    if (std::isnan(value)) return;
    for (auto& p : pendingSliders_) {
        if (p.first == ordinal) {
            p.second = value;
            return;
        }
    }
    pendingSliders_.emplace_back(ordinal, value);
}

void UiOverlay::SlideTo(const Item& slider, Vector2 position) {
    if (!(slider.rect.width > 0.0f)) return;
    float t = std::clamp((position.x - slider.rect.x) / slider.rect.width, 0.0f, 1.0f);
    // For a slider at x 20, 100 wide, with range 0 to 10, a pointer at x 45 gives t = 0.25 and
    // queues 2.5.
    QueueSlider(slider.ordinal, slider.minValue + (slider.maxValue - slider.minValue) * t);
}

bool UiOverlay::PointerDown(int pointerId, Vector2 position) {
    // Searched backwards so that the item declared last wins an overlap. Labels and boxes let the
    // pointer through.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (it->kind == Kind::Label || it->kind == Kind::Box || !it->rect.Contains(position)) continue;
        // Clears an earlier capture first, so a pointer holds one control at most.
        DropPointer(pointerId);
        captures_.push_back({pointerId, it->kind, it->ordinal});
        if (it->kind == Kind::Slider) SlideTo(*it, position);
        return true;
    }
    return false;
}

void UiOverlay::PointerMove(int pointerId, Vector2 position) {
    for (const Capture& c : captures_) {
        if (c.pointerId != pointerId || c.kind != Kind::Slider) continue;
        // Looked up by ordinal on each move, as the items are rebuilt every frame; a slider no
        // longer declared is skipped.
        if (const Item* slider = Find(Kind::Slider, c.ordinal)) SlideTo(*slider, position);
    }
}

void UiOverlay::PointerUp(int pointerId, Vector2 position) {
    for (const Capture& c : captures_) {
        if (c.pointerId != pointerId) continue;
        const Item* item = Find(c.kind, c.ordinal);
        // A button counts as clicked only when the pointer is lifted over it, while a slider takes
        // the final position even outside its rectangle.
        if (item && c.kind == Kind::Button && item->rect.Contains(position)) QueueClick(c.ordinal);
        if (item && c.kind == Kind::Slider) SlideTo(*item, position);
    }
    // Done after the loop, because erasing would invalidate the iteration over captures_.
    DropPointer(pointerId);
}

void UiOverlay::DropPointer(int pointerId) {
    std::erase_if(captures_, [pointerId](const Capture& c) { return c.pointerId == pointerId; });
}

}  // namespace rs
