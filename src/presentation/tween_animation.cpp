/*
 * Turns each configured entry into one call of the tween library. Awake first completes entries
 * that carry no argument lists from the project's catalog, then OnEnable, Start or a call by name
 * runs TweenStart. That builds the entry's argument table, checks its type and target, and calls
 * the operation found at the type's position in a function table. A bad entry is reported and
 * passed over, so the entries after it still start.
 */
#include "presentation/tween_animation.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/tween/tween.h"
#include "presentation/tween_type_catalog.h"

namespace rs {
namespace {

using StartOperation = void (*)(SceneObject&, const TweenArgs&);

/// The library operation of each animation type, in enumeration order; camera fades have none.
constexpr StartOperation kOperations[] = {
    &Tween::AudioFrom,
    &Tween::AudioTo,
    &Tween::AudioUpdate,
    nullptr,
    nullptr,
    &Tween::ColorFrom,
    &Tween::ColorTo,
    &Tween::ColorUpdate,
    &Tween::FadeFrom,
    &Tween::FadeTo,
    &Tween::FadeUpdate,
    &Tween::LookFrom,
    &Tween::LookTo,
    &Tween::LookUpdate,
    &Tween::MoveAdd,
    &Tween::MoveBy,
    &Tween::MoveFrom,
    &Tween::MoveTo,
    &Tween::MoveUpdate,
    &Tween::PunchPosition,
    &Tween::PunchRotation,
    &Tween::PunchScale,
    &Tween::RotateAdd,
    &Tween::RotateBy,
    &Tween::RotateFrom,
    &Tween::RotateTo,
    &Tween::RotateUpdate,
    &Tween::ScaleAdd,
    &Tween::ScaleBy,
    &Tween::ScaleFrom,
    &Tween::ScaleTo,
    &Tween::ScaleUpdate,
    &Tween::ShakePosition,
    &Tween::ShakeRotation,
    &Tween::ShakeScale,
    &Tween::Stab,
    &Tween::ValueTo,
};
// Checks only the number of entries; their order must be kept by hand. For example, moveTo is
// number 17, so Tween::MoveTo has to stay at index 17.
static_assert(std::size(kOperations) == kAnimationTypeCount);

// Covers exactly the two types whose slots hold a null pointer, so TweenStart must ask this before
// it calls through the table.
bool IsCameraFade(TypeOfAnimation type) {
    return type == TypeOfAnimation::cameraFadeFrom || type == TypeOfAnimation::cameraFadeTo;
}

}  // namespace

void TweenAnimation::Reflect(TypeBuilder<TweenAnimation>& t) {
    t.Field("tweenDatas", &TweenAnimation::tweenDatas)
        .Field("playOnEnable", &TweenAnimation::playOnEnable)
        .Field("playOnStart", &TweenAnimation::playOnStart)
        .Field("stopTweensOnDisable", &TweenAnimation::stopTweensOnDisable)
        .Field("cameraFadeTex", &TweenAnimation::cameraFadeTex)
        .Field("cameraFadeDepth", &TweenAnimation::cameraFadeDepth)
        .Method("TweenStart", &TweenAnimation::TweenStart);
}
RS_COMPONENT(TweenAnimation)

void TweenAnimation::Awake() {
    for (TweenTypeEntry& entry : tweenDatas) {
        // One non-empty list is enough to keep the entry as configured; catalog lists are never
        // merged into it.
        if (!entry.basicParams.empty() || !entry.allParams.empty()) continue;
        auto slot = static_cast<std::size_t>(entry.tweenType);
        // A type number beyond the catalog is left untouched here, and TweenStart reports it
        // later.
        if (slot >= static_cast<std::size_t>(kAnimationTypeCount)) continue;
        const TweenTypeDefinition& definition = TweenTypeCatalog::Of(world()).allTypes[slot];
        // A name given by the designer survives even when the argument lists come from the
        // catalog.
        if (entry.tweenName.empty()) entry.tweenName = definition.tweenName;
        entry.basicParams = definition.basicParams;
        entry.allParams = definition.allParams;
    }
}

void TweenAnimation::OnEnable() {
    // Independent of playOnStart: with both flags set, the tweens are started here and again in
    // Start.
    if (playOnEnable) TweenStart();
}

void TweenAnimation::Start() {
    if (playOnStart) TweenStart();
}

void TweenAnimation::OnDisable() {
    // Acts on the component's own object, not on the targets named in the entries.
    if (stopTweensOnDisable) Tween::Stop(gameObject());
}

void TweenAnimation::ReportOnce(const std::string& message) {
    // The insertion succeeds only for a text not seen before. Messages contain the object's path
    // and the entry's index, so the same problem in two entries is logged twice.
    if (reported_.insert(message).second) LogError(message);
}

void TweenAnimation::TweenStart() {
    for (std::size_t i = 0; i < tweenDatas.size(); ++i) {
        const TweenTypeEntry& entry = tweenDatas[i];
        std::string which = "TweenAnimation on '" + gameObject().Path() + "': entry " + std::to_string(i) +
                            " (" + (entry.tweenName.empty() ? EnumName(entry.tweenType) : entry.tweenName) +
                            ")";
        std::vector<std::string> repeated;
        TweenArgs table = entry.BuildArgTable(&repeated);
        // Repeated keys are only reported; the entry itself goes on to the checks below.
        for (const std::string& key : repeated)
            ReportOnce(which + ": a second argument with the key '" + key + "'; skipped");
        auto slot = static_cast<std::size_t>(entry.tweenType);
        // Must come before the table is indexed, since the type may be any number from designer
        // data.
        if (slot >= std::size(kOperations)) {
            ReportOnce(which + ": unknown animation type " + EnumName(entry.tweenType) + "; skipped");
            continue;
        }
        if (IsCameraFade(entry.tweenType)) {
            // Logged directly and not through ReportOnce, so it appears on every call.
            LogError(which + ": " + EnumName(entry.tweenType) +
                     " is no longer supported by the tween library");
            continue;
        }
        // Only the first argument is considered as target, and it must have both the target kind
        // and the SceneObject value kind; a target placed later does not count.
        const TweenArg* first = entry.allArgs.empty() ? nullptr : entry.allArgs.front().get();
        SceneObject* target =
            first && first->typeOfArg == TypeOfArg::target && first->typeOfDisplay == DisplayType::SceneObject
                ? first->sceneObjectValue.get()
                : nullptr;
        if (!target) {
            ReportOnce(which + ": the first argument must be the target, with an object set; skipped");
            continue;
        }
        // The target is passed as the operation's own parameter, so its key is taken out of the
        // table.
        table.Remove(first->argName);
        kOperations[slot](*target, table);
    }
}

}  // namespace rs
