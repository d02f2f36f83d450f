// What colour and audio tweens drive on an object: the main colour of mesh materials, sprites, 3D texts,
// lights and interface graphics (images, texts), and an audio source's volume and pitch.
#include "platform/media/audio_source.h"
#include "platform/media/media_system.h"
#include "platform/render/light.h"
#include "platform/render/mesh_renderer.h"
#include "platform/tween/tween_internal.h"
#include "platform/ui/graphic.h"
#include "platform/ui/sprite_renderer.h"
#include "platform/ui/text_mesh.h"

namespace rs {

namespace {

// The getter and setter keep a raw pointer to a colour inside `owner`, so they may run only while
// that component exists; `life` is what lets the user of the slot check this first. Both ends
// start at the present colour, so a slot whose `from` and `to` are left alone describes no change.
template <class C>
ColorSlot SlotFor(C& owner, Color& color) {
    ColorSlot slot;
    Color* c = &color;
    slot.get = [c] { return *c; };
    slot.set = [c](Color v) { *c = v; };
    slot.life = owner.Life();
    slot.from = slot.to = color;
    return slot;
}

// Each component yields at most one slot, from the first cast that matches; the Graphic cast also
// takes derived elements such as images. `which` filters mesh materials only: with a value other
// than Color, meshes are skipped while sprites, graphics, texts and lights are still collected.
void CollectOn(SceneObject& o, NamedValueColor which, std::vector<ColorSlot>& out) {
    for (const auto& comp : o.components()) {
        Component* c = comp.get();
        if (auto* mesh = dynamic_cast<MeshRenderer*>(c)) {
            if (which == NamedValueColor::Color) out.push_back(SlotFor(*mesh, mesh->material.color));
        } else if (auto* sprite = dynamic_cast<SpriteRenderer*>(c)) {
            out.push_back(SlotFor(*sprite, sprite->color));
        } else if (auto* graphic = dynamic_cast<Graphic*>(c)) {
            out.push_back(SlotFor(*graphic, graphic->color));
        } else if (auto* text = dynamic_cast<TextMesh*>(c)) {
            out.push_back(SlotFor(*text, text->color));
        } else if (auto* light = dynamic_cast<Light*>(c)) {
            out.push_back(SlotFor(*light, light->color));
        }
    }
}

// Goes depth first, so an object's slots come before those of its children. Active state is not
// looked at.
void CollectTree(SceneObject& o, NamedValueColor which, std::vector<ColorSlot>& out) {
    CollectOn(o, which, out);
    for (Transform* child : o.transform().children())
        CollectTree(child->gameObject(), which, out);
}

}  // namespace

std::vector<ColorSlot> CollectColorSlots(SceneObject& target, bool includeChildren, NamedValueColor which) {
    std::vector<ColorSlot> slots;
    if (includeChildren) {
        CollectTree(target, which, slots);
    } else {
        CollectOn(target, which, slots);
    }
    return slots;
}

// An "audiosource" argument decides alone: if it is empty or holds another component type, the
// result is false, without falling back to the target's own source. On false, `out` is left
// untouched.
bool FindAudioSlot(SceneObject& target, const TweenArgs& args, AudioSlot& out) {
    AudioSource* source = nullptr;
    if (auto* given = args.GetIf<Ref<Component>>("audiosource")) {
        source = dynamic_cast<AudioSource*>(given->get());
    } else {
        source = target.GetComponent<AudioSource>();
    }
    if (!source) return false;
    out.getVolume = [source] { return source->volume; };
    out.getPitch = [source] { return source->pitch; };
    out.setVolume = [source](float v) { source->volume = v; };
    out.setPitch = [source](float p) { source->pitch = p; };
    out.playOneShot = [source](const std::string& clip, float volume) {
        auto c = source->world().System<MediaSystem>().GetClip(clip);
        if (!c) return -1.0f;
        source->PlayOneShot(clip, volume);
        return c->length();
    };
    // The life is that of the source, not of `target`, because a given source may sit on another
    // object and the functions above hold it by raw pointer.
    out.life = source->Life();
    return true;
}

}  // namespace rs
