/*
 * Turns raw pointer, key and text input, scripted actions and overlay requests into queued events,
 * and turns the active canvases, the overlay and the world sprites and texts into a draw list.
 * BeforeUpdate feeds the script into the queue, delivers the queued events one by one to handlers,
 * the focused input field or the overlay, and then opens the overlay's next frame. Hit testing and
 * drawing share one cached layout, which holds raw object pointers and is therefore discarded
 * whenever an event, a canvas change, a resize or a destroyed object may have made it stale. Each
 * press remembers its targets from down to up, so later moves and the release go to them rather
 * than to whatever lies under the pointer.
 */
#include "platform/ui/ui_system.h"

#include <algorithm>
#include <unordered_map>

#include "platform/device/device_system.h"
#include "platform/ui/canvas.h"
#include "platform/ui/input_field.h"
#include "platform/ui/pointer_handlers.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/selectable.h"
#include "platform/ui/sprite_renderer.h"
#include "platform/ui/text.h"
#include "platform/ui/text_mesh.h"
#include "platform/ui/ui_image.h"
#include "platform/ui/ui_layout.h"

namespace rs {

namespace {

// The key tables have one slot per value below Count, so the lookups and DeliverKey need just one
// bound check before indexing.
constexpr std::size_t kKeyCount = static_cast<std::size_t>(KeyCode::Count);

// Works per channel, alpha included: a red of 0.8 under a tint of 0.5 gives 0.4, and a white tint
// leaves the colour as it was.
Color Multiply(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

/// Visits the objects of a canvas in draw order (depth first, children in order), with their layout.
/// Inactive objects and nested canvases (drawn on their own) are skipped with everything below them.
template <class Fn>
void VisitCanvasObject(const UiSystem& ui, SceneObject& o, const Canvas& root, UiRect rect,
                       const detail::UiMapping& map, Fn& fn) {
    // The parent is reported before its children, so objects visited later lie on top. Layout
    // keeps this order, and both RaycastTopmost and BuildDrawList depend on it.
    fn(o, rect, map);
    for (Transform* child : o.transform().children()) {
        SceneObject& c = child->gameObject();
        if (!c.ActiveInHierarchy()) continue;
        const RectTransform* rt = nullptr;
        bool nestedCanvas = false;
        for (const auto& comp : c.components()) {
            unsigned roles = ui.RolesOf(*comp);
            // The first rect found counts. An object without one is still laid out, with rt passed
            // to LayoutChild as null.
            if ((roles & UiSystem::kRoleRect) && !rt) rt = static_cast<const RectTransform*>(comp.get());
            // Only an enabled canvas cuts the subtree off. CanvasesInOrder leaves a disabled one
            // out, so its objects are laid out here as ordinary children of the outer canvas.
            if ((roles & UiSystem::kRoleCanvas) && comp->Enabled()) nestedCanvas = true;
        }
        if (nestedCanvas) continue;
        UiRect childRect;
        detail::UiMapping childMap;
        detail::LayoutChild(rt, c, rect, map, childRect, childMap);
        VisitCanvasObject(ui, c, root, childRect, childMap, fn);
    }
}

template <class Fn>
void VisitCanvas(const UiSystem& ui, Canvas& canvas, Fn fn) {
    UiRect rect;
    detail::UiMapping map;
    detail::LayoutCanvas(canvas, rect, map);
    VisitCanvasObject(ui, canvas.gameObject(), canvas, rect, map, fn);
}

template <class H>
bool HasHandler(const SceneObject& o) {
    for (const auto& c : o.components()) {
        // The handler interfaces are looked up by cast from Component, so a class takes part
        // simply by inheriting one. A disabled component does not count, which lets FindHandler
        // climb on to a parent.
        if (dynamic_cast<H*>(c.get()) && c->IsActiveAndEnabled() && c->IsAlive()) return true;
    }
    return false;
}

/// The first object from `hit` up through its parents with an enabled component implementing H.
template <class H>
SceneObject* FindHandler(SceneObject* hit) {
    // The search starts at the hit object itself, so a press on a caption inside a button ends at
    // the button. A null hit gives a null result, which callers store as an empty target.
    for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent()) {
        if (HasHandler<H>(t->gameObject())) return &t->gameObject();
    }
    return nullptr;
}

/// Calls `fn` on every enabled component of `o` that implements H (components may go away meanwhile).
template <class H, class Fn>
void SendTo(SceneObject* o, Fn fn) {
    if (!o) return;
    // Receivers are collected before the first call, because a handler that adds or removes
    // components would change the list being walked. The enabled test is made right before each
    // call, so a receiver switched off by an earlier one is passed over.
    std::vector<Ref<Component>> receivers;
    for (const auto& c : o->components()) {
        if (dynamic_cast<H*>(c.get())) receivers.emplace_back(c.get());
    }
    for (Ref<Component>& r : receivers) {
        Component* c = r.get();
        if (c && c->IsActiveAndEnabled()) fn(*dynamic_cast<H*>(c));
    }
}

}  // namespace

// The key tables get their full size here and the methods below never resize them. The overlay
// gets the screen size before its first frame is opened; later frames are opened by BeforeUpdate.
UiSystem::UiSystem(World& world)
    : world_(world), keyHeld_(kKeyCount, false), keyDown_(kKeyCount, false), keyUp_(kKeyCount, false) {
    overlay_.SetScreen({0.0f, 0.0f, screenSize_.x, screenSize_.y});
    overlay_.NewFrame();
}

UiSystem::~UiSystem() = default;

void UiSystem::SetScreenSize(Vector2 pixels) {
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // the previous size then stays in force.
    if (!(pixels.x > 0.0f) || !(pixels.y > 0.0f)) return;
    screenSize_ = pixels;
    InvalidateLayout();
    overlay_.SetScreen({0.0f, 0.0f, pixels.x, pixels.y});
}

ScreenOrientation UiSystem::orientation() const {
    // A square screen counts as landscape: 1280 x 720 and 800 x 800 give LandscapeLeft, 720 x 1280
    // gives Portrait.
    return screenSize_.x >= screenSize_.y ? ScreenOrientation::LandscapeLeft : ScreenOrientation::Portrait;
}

// ---------------------------------------------------------------- entry points

void UiSystem::PointerDown(int pointerId, Vector2 position) {
    // Nothing is hit or called yet. The event waits for the next BeforeUpdate, so input may be
    // injected at any point of the frame, even from inside a handler.
    queue_.push_back(PointerEvent{PointerEvent::Phase::Down, pointerId, position});
}

void UiSystem::PointerMove(int pointerId, Vector2 position) {
    queue_.push_back(PointerEvent{PointerEvent::Phase::Move, pointerId, position});
}

void UiSystem::PointerUp(int pointerId, Vector2 position) {
    queue_.push_back(PointerEvent{PointerEvent::Phase::Up, pointerId, position});
}

void UiSystem::KeyDown(KeyCode key) {
    queue_.push_back(KeyEvent{key, true});
}

void UiSystem::KeyUp(KeyCode key) {
    queue_.push_back(KeyEvent{key, false});
}

void UiSystem::TextInput(std::string_view utf8) {
    // The text is copied because the caller's view may be gone by the time the queue is delivered.
    queue_.push_back(TextEvent{std::string(utf8)});
}

void UiSystem::PressWidget(std::string_view path) {
    queue_.push_back(WidgetEvent{WidgetEvent::Action::Press, std::string(path), {}, {}});
}

void UiSystem::ReleaseWidget(std::string_view path) {
    queue_.push_back(WidgetEvent{WidgetEvent::Action::Release, std::string(path), {}, {}});
}

// Both events are normally delivered in the same BeforeUpdate, in this order, so a handler sees
// down, up and click within one frame.
void UiSystem::ClickWidget(std::string_view path) {
    PressWidget(path);
    ReleaseWidget(path);
}

void UiSystem::DragWidget(std::string_view path, Vector2 offset) {
    // The offset is added to where the widget's press currently is, so successive drags
    // accumulate. The path must have been pressed before and not yet released, otherwise
    // DeliverWidget only logs a warning.
    queue_.push_back(WidgetEvent{WidgetEvent::Action::Drag, std::string(path), offset, {}});
}

void UiSystem::TypeInto(std::string_view path, std::string_view text) {
    queue_.push_back(WidgetEvent{WidgetEvent::Action::Type, std::string(path), {}, std::string(text)});
}

void UiSystem::ClickOverlayButton(std::string_view caption) {
    queue_.push_back(OverlayEvent{std::string(caption), 0, 0.0f});
}

void UiSystem::SetOverlaySlider(int ordinal, float value) {
    queue_.push_back(OverlayEvent{{}, ordinal, value});
}

// ---------------------------------------------------------------- state

bool UiSystem::GetKey(KeyCode key) const {
    auto i = static_cast<std::size_t>(key);
    return i < kKeyCount && keyHeld_[i];
}

bool UiSystem::GetKeyDown(KeyCode key) const {
    auto i = static_cast<std::size_t>(key);
    return i < kKeyCount && keyDown_[i];
}

bool UiSystem::GetKeyUp(KeyCode key) const {
    auto i = static_cast<std::size_t>(key);
    return i < kKeyCount && keyUp_[i];
}

float UiSystem::GetAxis(std::string_view axis) const {
    // Two keys for the same direction still give 1, and opposite directions cancel: RightArrow
    // with A held gives 1 - 1 = 0. The value jumps between -1, 0 and 1 without smoothing.
    auto pair = [this](KeyCode neg1, KeyCode neg2, KeyCode pos1, KeyCode pos2) {
        float v = 0.0f;
        if (GetKey(pos1) || GetKey(pos2)) v += 1.0f;
        if (GetKey(neg1) || GetKey(neg2)) v -= 1.0f;
        return v;
    };
    if (axis == "Horizontal") return pair(KeyCode::LeftArrow, KeyCode::A, KeyCode::RightArrow, KeyCode::D);
    if (axis == "Vertical") return pair(KeyCode::DownArrow, KeyCode::S, KeyCode::UpArrow, KeyCode::W);
    return 0.0f;
}

const UiSystem::Pointer* UiSystem::FindPointer(int id) const {
    for (const Pointer& p : pointers_) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

int UiSystem::pressedPointerCount() const {
    return static_cast<int>(
        std::count_if(pointers_.begin(), pointers_.end(), [](const Pointer& p) { return p.pressed; }));
}

InputField* UiSystem::focusedInputField() const {
    InputField* f = focused_.get();
    // An inactive or disabled field is hidden from callers but focused_ is kept, so the field gets
    // typing again if it is enabled while still focused.
    return f && f->IsActiveAndEnabled() ? f : nullptr;
}

void UiSystem::Focus(InputField* field) {
    InputField* old = focused_.get();
    if (old == field) return;
    // The new focus is stored before onEndEdit runs, so a listener that asks for the focused
    // field, or moves the focus itself, works on the new state and is not overwritten afterwards.
    // Focusing the same field again returns earlier and raises no event.
    focused_ = field;
    if (old) old->onEndEdit.Invoke(old->text());
}

// Clears the focus without raising onEndEdit, unlike Focus(nullptr). It does nothing when another
// field has the focus.
void UiSystem::DropFocus(InputField& field) {
    if (focused_.get() == &field) focused_.reset();
}

// ---------------------------------------------------------------- canvases and draw list

void UiSystem::AddCanvas(Canvas& canvas) {
    // Adding a canvas twice keeps its first place; a second entry would lay it out and draw it
    // twice. That place matters because it breaks ties in CanvasesInOrder.
    if (std::find(canvases_.begin(), canvases_.end(), &canvas) == canvases_.end())
        canvases_.emplace_back(&canvas);
    InvalidateLayout();
}

void UiSystem::RemoveCanvas(Canvas& canvas) {
    // References that have gone empty are swept out along with the canvas asked for.
    std::erase_if(canvases_, [&](const Ref<Canvas>& c) { return !c || c.get() == &canvas; });
    InvalidateLayout();
}

void UiSystem::AddWorldSprite(SpriteRenderer& sprite) {
    if (std::find(worldSprites_.begin(), worldSprites_.end(), &sprite) == worldSprites_.end())
        worldSprites_.emplace_back(&sprite);
}

void UiSystem::RemoveWorldSprite(SpriteRenderer& sprite) {
    std::erase_if(worldSprites_, [&](const Ref<SpriteRenderer>& s) { return !s || s.get() == &sprite; });
}

void UiSystem::AddWorldText(TextMesh& text) {
    if (std::find(worldTexts_.begin(), worldTexts_.end(), &text) == worldTexts_.end())
        worldTexts_.emplace_back(&text);
}

void UiSystem::RemoveWorldText(TextMesh& text) {
    std::erase_if(worldTexts_, [&](const Ref<TextMesh>& t) { return !t || t.get() == &text; });
}

std::vector<Canvas*> UiSystem::CanvasesInOrder() const {
    std::vector<Canvas*> out;
    for (const Ref<Canvas>& c : canvases_) {
        if (c && c->IsActiveAndEnabled()) out.push_back(c.get());
    }
    // The sort must be stable so that canvases with equal sortingOrder keep the order they were
    // added in. Orders 1, 0, 1 come out as the second, the first, then the third canvas.
    std::stable_sort(out.begin(), out.end(),
                     [](const Canvas* a, const Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    return out;
}

const std::vector<UiSystem::CanvasLayout>& UiSystem::Layout() const {
    if (layoutValid_) return layout_;
    layout_.clear();
    for (Canvas* canvas : CanvasesInOrder()) {
        // The reference stays valid because the visit that fills it ends before the next canvas is
        // appended, which could move the vector's elements.
        CanvasLayout& laid = layout_.emplace_back(CanvasLayout{canvas, {}});
        VisitCanvas(*this, *canvas, [&](SceneObject& o, UiRect rect, const detail::UiMapping& map) {
            laid.objects.push_back({&o, map.Apply(rect), map.scale.y});
        });
    }
    layoutValid_ = true;
    return layout_;
}

SceneObject* UiSystem::RaycastTopmost(Vector2 position) const {
    const std::vector<CanvasLayout>& canvases = Layout();
    // Canvases are searched from the last drawn to the first, and the first one with a hit
    // decides. Within a canvas the objects run in draw order, so each later match replaces top;
    // the break leaves only the component loop of one object.
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        SceneObject* top = nullptr;
        for (const LaidOut& node : it->objects) {
            for (const auto& c : node.object->components()) {
                if (!(RolesOf(*c) & kRoleGraphic)) continue;
                auto* g = static_cast<const Graphic*>(c.get());
                if (g->raycastTarget && g->Enabled() && node.screen.Contains(position)) {
                    top = node.object;
                    break;
                }
            }
        }
        if (top) return top;
    }
    return nullptr;
}

UiDrawList UiSystem::BuildDrawList() const {
    UiDrawList list;
    list.screenSize = screenSize_;
    for (const CanvasLayout& canvas : Layout()) {
        // The widget state tints first (by the graphic they tint, which may sit on another object); then the
        // graphics are emitted in draw order.
        const std::vector<LaidOut>& nodes = canvas.objects;
        // The map belongs to one canvas, so a Selectable tints only graphics laid out in the same
        // canvas. If two of them target the same graphic, the one visited later wins.
        std::unordered_map<const Graphic*, Color> tints;
        for (const LaidOut& node : nodes) {
            for (const auto& c : node.object->components()) {
                if (!(RolesOf(*c) & kRoleSelectable)) continue;
                auto* s = static_cast<const Selectable*>(c.get());
                if (s->Enabled() && s->targetGraphic) tints[s->targetGraphic.get()] = s->CurrentTint();
            }
        }
        for (const LaidOut& node : nodes) {
            for (const auto& c : node.object->components()) {
                const unsigned roles = RolesOf(*c);
                if (!(roles & kRoleGraphic)) continue;
                auto* g = static_cast<const Graphic*>(c.get());
                if (!g->Enabled()) continue;
                UiDrawItem item;
                item.rect = node.screen;
                item.color = g->color;
                if (auto t = tints.find(g); t != tints.end()) item.color = Multiply(item.color, t->second);
                item.objectId = node.object->GetInstanceID();
                if (roles & kRoleImage) {
                    auto* image = static_cast<const UiImage*>(g);
                    item.kind = image->sprite.empty() ? UiDrawItem::Kind::Rect : UiDrawItem::Kind::Image;
                    item.sprite = image->sprite;
                } else if (roles & kRoleText) {
                    auto* text = static_cast<const Text*>(g);
                    if (text->text.empty()) continue;
                    item.kind = UiDrawItem::Kind::Text;
                    item.text = text->text;
                    // The font size is in canvas units, so it is scaled with the layout: size 20
                    // at a vertical scale of 1.5 becomes 30 pixels.
                    item.fontSize = static_cast<float>(text->fontSize) * node.scaleY;
                    item.alignment = text->alignment;
                } else {
                    continue;  // a bare Graphic only catches pointers
                }
                list.items.push_back(std::move(item));
            }
        }
    }
    // Overlay items go in after those of all canvases, matching DeliverPointer, where the overlay
    // gets the first chance at a press.
    for (const UiOverlay::Item& i : overlay_.items()) {
        UiDrawItem text;
        text.kind = UiDrawItem::Kind::Text;
        text.rect = i.rect;
        text.text = i.text;
        text.fontSize = UiOverlay::kRowHeight * 0.6f;
        text.color = Color::white();
        if (i.kind == UiOverlay::Kind::Box) {
            UiDrawItem box;
            box.rect = i.rect;
            box.color = i.color;
            list.items.push_back(std::move(box));
        } else if (i.kind == UiOverlay::Kind::Label) {
            text.color = i.color;
            text.alignment = TextAnchor::MiddleLeft;
            if (!text.text.empty()) list.items.push_back(std::move(text));
        } else if (i.kind == UiOverlay::Kind::Button) {
            UiDrawItem back;
            back.rect = i.rect;
            back.color = i.pressed ? Color(0.35f, 0.35f, 0.35f, 0.9f) : Color(0.2f, 0.2f, 0.2f, 0.8f);
            list.items.push_back(std::move(back));
            text.alignment = TextAnchor::MiddleCenter;
            list.items.push_back(std::move(text));
        } else {
            UiDrawItem track;
            // The track is a thin band in the middle of the row: in a row 24 pixels high it starts
            // 9.6 pixels down and is 4.8 high.
            track.rect = {i.rect.x, i.rect.y + i.rect.height * 0.4f, i.rect.width, i.rect.height * 0.2f};
            track.color = Color(0.2f, 0.2f, 0.2f, 0.8f);
            list.items.push_back(std::move(track));
            float span = i.maxValue - i.minValue;
            // A range of zero width would divide by zero, so the thumb then stays at the left end.
            // The clamp keeps it on the track when the value lies outside the range.
            float t = span != 0.0f ? std::clamp((i.value - i.minValue) / span, 0.0f, 1.0f) : 0.0f;
            UiDrawItem thumb;
            float w = std::min(12.0f, i.rect.width);
            // The thumb travels over the width left after its own, so it never sticks out. With a
            // value of 75 in 0 to 300 and a width of 200, t is 0.25 and the thumb starts at 188 *
            // 0.25 = 47 pixels.
            thumb.rect = {i.rect.x + (i.rect.width - w) * t, i.rect.y, w, i.rect.height};
            thumb.color = Color(0.8f, 0.8f, 0.8f, 1.0f);
            list.items.push_back(std::move(thumb));
        }
    }
    // World items go into their own lists in the order they were added; sprites are not sorted
    // here but carry their sortingOrder along.
    for (const Ref<SpriteRenderer>& s : worldSprites_) {
        if (!s || !s->IsActiveAndEnabled()) continue;
        list.worldSprites.push_back(
            {s->transform().localToWorldMatrix(), s->sprite, s->color, s->flipX, s->flipY, s->sortingOrder});
    }
    for (const Ref<TextMesh>& t : worldTexts_) {
        if (!t || !t->IsActiveAndEnabled()) continue;
        list.worldTexts.push_back({t->transform().localToWorldMatrix(), t->text, t->color, t->fontSize,
                                   t->characterSize, t->anchor});
    }
    return list;
}

unsigned UiSystem::RolesOf(const Component& c) const {
    const TypeInfo* type = c.Type();
    // Roles depend on the class alone, so they are remembered by its type. A component without
    // type information is examined again on every call.
    if (type) {
        for (const auto& [known, roles] : roles_) {
            if (known == type) return roles;
        }
    }
    // dynamic_cast is slow across shared libraries (type names are compared), so each class is looked at
    // once.
    const Component* p = &c;
    // Roles add up: a UiImage has both the graphic and the image bit. The static_casts in the
    // layout, raycast and drawing code rely on these bits, so a bit may be set only when the
    // matching cast succeeded.
    unsigned roles = 0;
    if (dynamic_cast<const Graphic*>(p)) roles |= kRoleGraphic;
    if (dynamic_cast<const UiImage*>(p)) roles |= kRoleImage;
    if (dynamic_cast<const Text*>(p)) roles |= kRoleText;
    if (dynamic_cast<const Selectable*>(p)) roles |= kRoleSelectable;
    if (dynamic_cast<const Canvas*>(p)) roles |= kRoleCanvas;
    if (dynamic_cast<const RectTransform*>(p)) roles |= kRoleRect;
    if (type) roles_.emplace_back(type, roles);
    return roles;
}

// ---------------------------------------------------------------- frame

void UiSystem::PlayScript(InputScript script) {
    script_ = std::move(script);
    scriptNext_ = 0;
    // Script times count from this call on the unscaled clock, so changing the time scale does not
    // stretch a script.
    scriptStart_ = world_.time().unscaledTimeAsDouble();
}

void UiSystem::FeedScript() {
    // The small allowance absorbs rounding in the clock: an event at 0.8 still plays when the
    // elapsed time comes out as 0.7999999999, instead of slipping a frame.
    const double now = world_.time().unscaledTimeAsDouble() - scriptStart_ + 1e-9;
    const auto& events = script_.events();
    // Stops at the first event not yet due, so events must be sorted by time; an early one placed
    // behind a late one waits for it. After a long frame, all events that have come due are played
    // in one go.
    while (scriptNext_ < events.size() && events[scriptNext_].time <= now) {
        const InputScriptEvent& e = events[scriptNext_++];
        using K = InputScriptEvent::Kind;
        switch (e.kind) {
            case K::Press:
                PressWidget(e.path);
                break;
            case K::Release:
                ReleaseWidget(e.path);
                break;
            case K::Click:
                ClickWidget(e.path);
                break;
            case K::DragWidget:
                DragWidget(e.path, e.position);
                break;
            case K::PointerDown:
                PointerDown(e.pointerId, e.position);
                break;
            case K::PointerMove:
                PointerMove(e.pointerId, e.position);
                break;
            case K::PointerUp:
                PointerUp(e.pointerId, e.position);
                break;
            case K::KeyDown:
                KeyDown(e.key);
                break;
            case K::KeyUp:
                KeyUp(e.key);
                break;
            case K::KeyTap:
                KeyDown(e.key);
                KeyUp(e.key);
                break;
            case K::Accelerometer:
                // Acceleration, pause, resume and quit act at once, while the other kinds are
                // queued. They therefore take effect before input from the same batch is
                // delivered, even input listed ahead of them.
                world_.System<DeviceSystem>().SetAcceleration(e.vector);
                break;
            case K::Type:
                TypeInto(e.path, e.text);
                break;
            case K::OverlayButton:
                ClickOverlayButton(e.text);
                break;
            case K::OverlaySlider:
                // For this kind, pointerId carries the slider's ordinal.
                SetOverlaySlider(e.pointerId, e.value);
                break;
            case K::Pause:
                world_.Pause(true);
                break;
            case K::Resume:
                world_.Pause(false);
                break;
            case K::Quit:
                world_.Quit();
                break;
        }
    }
}

void UiSystem::BeforeUpdate() {
    // Down and up flags last for one frame, so they are cleared before this frame's events set new
    // ones; keyHeld_ carries over.
    std::fill(keyDown_.begin(), keyDown_.end(), false);
    std::fill(keyUp_.begin(), keyUp_.end(), false);
    // A click or slider value that no control picked up during the last frame is dropped here
    // rather than kept for a later one.
    overlay_.pendingClicks_.clear();
    overlay_.pendingSliders_.clear();
    FeedScript();
    // Handlers that inject input while it is delivered queue it for the next frame.
    std::vector<Event> events = std::move(queue_);
    queue_.clear();
    for (const Event& e : events) {
        Deliver(e);
        InvalidateLayout();  // its handlers may have moved anything
    }
    // Must follow delivery: pointers and overlay events are matched against the controls on
    // screen, which are the ones drawn in the last frame.
    overlay_.NewFrame();
}

// The layout worked out after the updates serves the draw list and the next frame's input.
void UiSystem::AfterLateUpdate() {
    InvalidateLayout();
}

void UiSystem::OnObjectDestroyed(SceneObject&) {
    // The cached layout points at objects directly, so it must not outlive any of them.
    InvalidateLayout();
}

void UiSystem::ReportBindingProblem(const std::string& message) {
    // insert reports whether the message is new, so a problem that recurs every frame is logged
    // once.
    if (reportedProblems_.insert(message).second) world_.log().Error(message);
}

// ---------------------------------------------------------------- delivery

void UiSystem::Deliver(const Event& e) {
    if (auto* p = std::get_if<PointerEvent>(&e)) {
        DeliverPointer(*p, nullptr);
    } else if (auto* w = std::get_if<WidgetEvent>(&e)) {
        DeliverWidget(*w);
    } else if (auto* k = std::get_if<KeyEvent>(&e)) {
        DeliverKey(*k);
    } else if (auto* t = std::get_if<TextEvent>(&e)) {
        if (InputField* f = focusedInputField()) f->Type(t->text);
    } else if (auto* o = std::get_if<OverlayEvent>(&e)) {
        if (!o->caption.empty()) {
            if (const UiOverlay::Item* b = overlay_.FindButton(o->caption)) {
                overlay_.QueueClick(b->ordinal);
            } else {
                world_.log().Warning("UI: no overlay button '" + o->caption + "' to click");
            }
        } else if (overlay_.FindSlider(o->ordinal)) {
            overlay_.QueueSlider(o->ordinal, o->value);
        } else {
            world_.log().Warning("UI: no overlay slider " + std::to_string(o->ordinal) + " to set");
        }
    }
}

// Adds the pointer on first sight, unpressed. The reference is good only until pointers_ next
// grows or shrinks.
UiSystem::Pointer& UiSystem::TouchPointer(int id) {
    for (Pointer& p : pointers_) {
        if (p.id == id) return p;
    }
    pointers_.push_back({id, {}, false});
    return pointers_.back();
}

UiSystem::Press* UiSystem::FindPress(int pointerId) {
    for (Press& p : presses_) {
        if (p.pointerId == pointerId) return &p;
    }
    return nullptr;
}

void UiSystem::ForgetPointer(int pointerId) {
    std::erase_if(presses_, [pointerId](const Press& p) { return p.pointerId == pointerId; });
    if (pointerId != kMousePointer) {
        std::erase_if(pointers_, [pointerId](const Pointer& p) { return p.id == pointerId; });
        return;
    }
    // The mouse stays known (it still hovers) but is no longer pressed.
    for (Pointer& p : pointers_) {
        if (p.id == kMousePointer) p.pressed = false;
    }
}

void UiSystem::DeliverPointer(const PointerEvent& e, SceneObject* routeFrom) {
    using Phase = PointerEvent::Phase;
    if (e.phase == Phase::Down) {
        // A second down without an up first ends the old press at the new position, with its drag,
        // up and possibly click, so a pointer never holds two presses.
        if (FindPress(e.pointerId)) DeliverPointer({Phase::Up, e.pointerId, e.position}, nullptr);
        Pointer& pointer = TouchPointer(e.pointerId);
        pointer.position = e.position;
        pointer.pressed = true;
        Press press{e.pointerId, e.position, e.position};
        press.routed = routeFrom != nullptr;
        // A press the overlay takes goes no further: no canvas object sees it and the focused
        // input field keeps its focus. Routed presses skip the overlay and the raycast, so a
        // widget can be pressed by path even when covered.
        if (!routeFrom && overlay_.PointerDown(e.pointerId, e.position)) {
            press.overlay = true;
            presses_.push_back(std::move(press));
            return;
        }
        SceneObject* hit = routeFrom ? routeFrom : RaycastTopmost(e.position);
        // The three targets are looked up separately and may differ: pressing a button inside a
        // draggable list can give the button as press and click target and the list as drag
        // target.
        press.pressTarget = FindHandler<IPointerDownHandler>(hit);
        press.dragTarget = FindHandler<IDragHandler>(hit);
        press.clickTarget = FindHandler<IPointerClickHandler>(hit);
        // A press anywhere but on the focused field ends its editing.
        if (InputField* f = focusedInputField(); f && press.pressTarget != &f->gameObject()) Focus(nullptr);
        // Read only now, because ending the edit above runs listeners that may have destroyed the
        // target; SendTo ignores null. The press is stored before OnPointerDown runs, so it is
        // already known by then.
        SceneObject* target = press.pressTarget.get();
        presses_.push_back(std::move(press));
        PointerEventData data{e.pointerId, e.position, {}, e.position};
        SendTo<IPointerDownHandler>(target, [&](IPointerDownHandler& h) { h.OnPointerDown(data); });
        return;
    }

    Pointer& pointer = TouchPointer(e.pointerId);
    pointer.position = e.position;
    Press* press = FindPress(e.pointerId);
    // Movement without a press only updates the pointer's position. An up without one just forgets
    // the pointer and calls no handler.
    if (!press) {
        if (e.phase == Phase::Up) ForgetPointer(e.pointerId);
        return;
    }
    if (press->overlay) {
        if (e.phase == Phase::Move) {
            overlay_.PointerMove(e.pointerId, e.position);
        } else {
            overlay_.PointerUp(e.pointerId, e.position);
            ForgetPointer(e.pointerId);
        }
        return;
    }
    // Every movement reaches the drag handler, also the last one before the pointer is lifted, so that the
    // deltas of a press add up to the pointer's travel.
    if (e.position != press->position) {
        // The delta is measured from the last position, not from the press: down at x 100, move to
        // 110 and up at 115 give deltas of 10 and 5.
        PointerEventData drag{e.pointerId, e.position, e.position - press->position, press->pressPosition};
        press->position = e.position;
        SendTo<IDragHandler>(press->dragTarget.get(), [&](IDragHandler& h) { h.OnDrag(drag); });
    }
    if (e.phase == Phase::Move) return;

    // Copied because ForgetPointer erases the entry that press points to. Forgetting comes before
    // the handlers, so during OnPointerUp and OnPointerClick this pointer no longer counts as
    // pressed.
    Press done = *press;
    ForgetPointer(e.pointerId);
    PointerEventData up{e.pointerId, e.position, {}, done.pressPosition};
    SendTo<IPointerUpHandler>(done.pressTarget.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(up); });
    SceneObject* click = done.clickTarget.get();
    if (!click) return;
    // A real pointer clicks only if the topmost object under it still leads to the same click
    // target. A routed press may be covered, so the target's own rect is tested instead; an
    // unmoved pointer also counts, since the pressed child's centre can lie outside the parent
    // that handles the click.
    bool over = done.routed ? (ScreenRectOf(*click).Contains(e.position) || e.position == done.pressPosition)
                            : FindHandler<IPointerClickHandler>(RaycastTopmost(e.position)) == click;
    if (over) SendTo<IPointerClickHandler>(click, [&](IPointerClickHandler& h) { h.OnPointerClick(up); });
}

// Returns 0 when the path is not pressed, so 0 cannot serve as a widget pointer's id. Presses made
// by real pointers have an empty widgetPath and are skipped.
int UiSystem::WidgetPointerId(std::string_view path) const {
    for (const Press& p : presses_) {
        if (!p.widgetPath.empty() && p.widgetPath == path) return p.pointerId;
    }
    return 0;
}

void UiSystem::DeliverWidget(const WidgetEvent& e) {
    using Action = WidgetEvent::Action;
    if (e.action == Action::Press || e.action == Action::Type) {
        SceneObject* o = world_.Find(e.path);
        if (!o) {
            world_.log().Warning("UI: no active object '" + e.path + "' to " +
                                 (e.action == Action::Press ? "press" : "type into"));
            return;
        }
        if (e.action == Action::Type) {
            InputField* field = o->GetComponent<InputField>();
            if (!field || !field->IsInteractable()) {
                world_.log().Warning("UI: '" + e.path + "' has no interactable input field to type into");
                return;
            }
            // Focusing first ends the edit of any other field, and the field keeps the focus
            // afterwards, so later text and key events reach it too.
            Focus(field);
            field->Type(e.text);
            return;
        }
        if (WidgetPointerId(e.path) != 0) {
            world_.log().Warning("UI: '" + e.path + "' is already pressed");
            return;
        }
        int id = nextWidgetPointer_++;
        DeliverPointer({PointerEvent::Phase::Down, id, ScreenRectOf(*o).center()}, o);
        // The press is looked up again by id because DeliverPointer stored it itself. The path
        // recorded here is what later drags and the release use to find it.
        if (Press* p = FindPress(id)) p->widgetPath = e.path;
        return;
    }
    // Drag and release go by the recorded path and not by a search of the scene, so a press can
    // still be ended after its object was deactivated or destroyed.
    int id = WidgetPointerId(e.path);
    Press* press = id != 0 ? FindPress(id) : nullptr;
    if (!press) {
        world_.log().Warning("UI: '" + e.path + "' is not pressed");
        return;
    }
    if (e.action == Action::Drag) {
        DeliverPointer({PointerEvent::Phase::Move, id, press->position + e.offset}, nullptr);
    } else {
        DeliverPointer({PointerEvent::Phase::Up, id, press->position}, nullptr);
    }
}

void UiSystem::DeliverKey(const KeyEvent& e) {
    auto i = static_cast<std::size_t>(e.key);
    if (i == 0 || i >= kKeyCount) return;
    if (e.down) {
        // Only the change from up to down sets the flag, so repeated downs of a held key do not
        // count as new presses. A tap within one frame leaves both keyDown_ and keyUp_ set and
        // keyHeld_ false, so GetAxis does not see it.
        if (!keyHeld_[i]) keyDown_[i] = true;
        keyHeld_[i] = true;
        if (InputField* f = focusedInputField()) {
            // Unlike keyDown_, this runs on each down event, so a repeating Backspace goes on
            // deleting while the key is held.
            if (e.key == KeyCode::Backspace) f->Backspace();
            if (e.key == KeyCode::Return || e.key == KeyCode::KeypadEnter) f->Submit();
        }
    } else {
        if (keyHeld_[i]) keyUp_[i] = true;
        keyHeld_[i] = false;
    }
}

}  // namespace rs
