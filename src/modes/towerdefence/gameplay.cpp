/*
 * Runs the waves as a coroutine that waits for an empty holder, shows a banner and spawns enemies.
 * A dying enemy, the stage control and Update all ask for the next level through
 * StartNewLevelWrapper, which turns them away while levelRunning_ is set. currLevel selects the
 * wave, and waveSize_ tells Update whether a spawned wave is still to be followed up. Stopping a
 * routine from outside means resetting this state by hand, since its remaining lines do not run.
 */
#include "modes/towerdefence/gameplay.h"

#include <algorithm>

#include "arstage/spawn_script.h"
#include "modes/towerdefence/tower.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/tween/tween.h"
#include "platform/ui/text.h"

namespace rs {

namespace {

Text* LabelOf(SceneObject* object) {
    return object ? object->GetComponentInChildren<Text>(true) : nullptr;
}

/// Puts `text` on the banner, fully transparent, shows it and starts its fade-in.
void ShowBanner(SceneObject& banner, const std::string& text) {
    // The text is made transparent before the object is activated, so the banner does not flash at
    // its earlier opacity.
    if (Text* label = LabelOf(&banner)) {
        label->text = text;
        label->color.a = 0.0f;
    }
    banner.SetActive(true);
    Tween::FadeTo(banner,
                  {{"alpha", 1.0f}, {"time", Gameplay::kBannerFadeTime}, {"easetype", EaseType::Linear}});
}

}  // namespace

void Gameplay::Level::Reflect(RecordBuilder<Level>& r) {
    r.Field("soldier", &Level::soldier).Field("vehicle", &Level::vehicle);
}

void Gameplay::Reflect(TypeBuilder<Gameplay>& t) {
    t.Field("tower", &Gameplay::tower)
        .Field("objects", &Gameplay::objects)
        .Field("enemyHolder", &Gameplay::enemyHolder)
        .Field("ss", &Gameplay::ss)
        .Field("currLevel", &Gameplay::currLevel)
        .Field("s_currCoins", &Gameplay::s_currCoins)
        .Field("soldierPrefabs", &Gameplay::soldierPrefabs)
        .Field("vehiclePrefabs", &Gameplay::vehiclePrefabs)
        .Field("levelList", &Gameplay::levelList)
        .Field("levelStartText", &Gameplay::levelStartText)
        .Field("gameOverText", &Gameplay::gameOverText)
        .Field("pc", &Gameplay::pc)
        .Field("ps", &Gameplay::ps)
        .Field("allClearedText", &Gameplay::allClearedText)
        .Field("allClearedDelay", &Gameplay::allClearedDelay)
        .Field("menuSceneName", &Gameplay::menuSceneName)
        .Method("ToggleObjects", &Gameplay::ToggleObjects)
        .Method("StartNewLevel", &Gameplay::StartNewLevel)
        .Method("StartNewLevelWrapper", &Gameplay::StartNewLevelWrapper)
        .Method("SpawnSoldiers", &Gameplay::SpawnSoldiers)
        .Method("SpawnVehicles", &Gameplay::SpawnVehicles);
}
RS_COMPONENT(Gameplay)

void Gameplay::Awake() {
    // The controller is registered under two types, so that the hangar can reach the coins as
    // UpgradeCoins; OnDestroy has to clear both.
    world().SetInstance(this);
    world().SetInstance<UpgradeCoins>(this);
}

void Gameplay::OnDestroy() {
    world().ClearInstance(this);
    world().ClearInstance<UpgradeCoins>(this);
}

void Gameplay::SpendUpgradeCoins(int amount) {
    // Spending stops at the balance: 80 from 50 coins takes 50. A negative amount takes nothing,
    // and the inner max keeps the clamp's range valid when the balance is below 0.
    s_currCoins -= std::clamp(amount, 0, std::max(s_currCoins, 0));
}

void Gameplay::OnDisable() {
    // Deactivating the object stopped the routines; a disabled component keeps them.
    if (!gameObject().ActiveInHierarchy()) levelRunning_ = false;
}

void Gameplay::Update() {
    // Losing tracking only hides the objects here; the level, the enemies and the routine are left
    // as they are until ToggleObjects resets them.
    if (ss && !ss->trackingOn && objects && objects->ActiveSelf()) objects->SetActive(false);
    // When the last enemies of a wave fall in the same frame, each still sees the other in the holder and
    // none starts the next level; once their bodies are gone the controller starts it itself. An empty
    // level (no wave) still ends the sequence.
    if (!levelRunning_ && !allCleared_ && waveSize_ > 0 && ss && ss->trackingOn && enemyHolder &&
        enemyHolder->transform().childCount() == 0) {
        // Cleared before the call so that one finished wave asks for one new level, not one per
        // frame.
        waveSize_ = 0;
        StartNewLevelWrapper();
    }
}

void Gameplay::ToggleObjects() {
    if (!ss) {
        LogError("Gameplay: no spawn button (ss) to read trackingOn from; ToggleObjects does nothing");
        return;
    }
    // Has to come before the restart below, because the wrapper refuses to start while
    // levelRunning_ is still set.
    StopLevelRoutine();
    currLevel = 0;
    waveSize_ = 0;
    allCleared_ = false;
    if (ss->trackingOn) {
        if (objects) objects->SetActive(true);
        StartNewLevelWrapper();
        return;
    }
    if (enemyHolder) {
        // Copied: outside a frame a destroy takes effect at once and changes the list.
        const std::vector<Transform*> enemies = enemyHolder->transform().children();
        for (Transform* child : enemies)
            world().Destroy(&child->gameObject());
    }
    if (objects) objects->SetActive(false);
}

void Gameplay::StopLevelRoutine() {
    // The handle is tested rather than levelRunning_, because after the last level the routine
    // clears that flag and then still waits to load the menu. Stopping it here cancels that load
    // too.
    if (levelRoutine_) StopRoutine(levelRoutine_);
    levelRoutine_ = {};
    levelRunning_ = false;
    // A stopped routine no longer reaches its own line that hides the banner.
    if (levelStartText) levelStartText->SetActive(false);
}

void Gameplay::StartNewLevelWrapper() {
    if (levelRunning_) return;
    levelRoutine_ = StartRoutine(StartNewLevel());
}

TimedRoutine Gameplay::StartNewLevel() {
    // Each run remembers its own number and clears levelRunning_ only while that number is the
    // latest.
    const int generation = ++routineGeneration_;
    levelRunning_ = true;
    auto holderCount = [this] { return enemyHolder ? enemyHolder->transform().childCount() : 0; };
    // The call usually comes from an enemy whose body is still in the holder, so the wait lasts
    // until that body is removed. A missing holder counts as empty.
    if (holderCount() > 0) co_await WaitUntil{[holderCount] { return holderCount() == 0; }};

    if (levelList.empty()) {
        LogError("Gameplay: levelList is empty; there is no level to start");
        if (generation == routineGeneration_) levelRunning_ = false;
        co_return;
    }
    // currLevel is still the level just finished: with 3 entries, 2 goes on to level 3 and 3 ends
    // the game.
    if (currLevel >= static_cast<int>(levelList.size())) {
        allCleared_ = true;
        waveSize_ = 0;
        if (generation == routineGeneration_) levelRunning_ = false;
        const Tower* defended = tower ? tower->GetComponent<Tower>() : nullptr;
        // A fallen tower has already started its own return to the menu, so neither the banner nor
        // a second scene load follows.
        if (defended && defended->gameOver) co_return;
        LogInfo("Tower defence: all " + std::to_string(levelList.size()) + " levels cleared, back to '" +
                menuSceneName + "'");
        if (levelStartText) ShowBanner(*levelStartText, allClearedText);
        co_await WaitSeconds{allClearedDelay};
        world().LoadScene(menuSceneName);
        co_return;
    }

    // Raised before the wave is spawned, since SpawnSoldiers and SpawnVehicles look their entry up
    // through currLevel.
    ++currLevel;
    // This reference is used only before the next wait; the spawn methods fetch the entry again
    // afterwards.
    const Level& level = levelList[static_cast<std::size_t>(currLevel - 1)];
    LogInfo("Tower defence: LEVEL " + std::to_string(currLevel) + " (" + std::to_string(level.soldier) +
            " soldiers, " + std::to_string(level.vehicle) + " vehicles)");
    if (levelStartText) ShowBanner(*levelStartText, "LEVEL " + std::to_string(currLevel));
    // The hold includes the 0.4 s fade-in, so the banner is fully opaque for 0.6 s and the wave
    // appears 1.4 s after the banner.
    co_await WaitSeconds{kBannerHold};
    if (levelStartText)
        Tween::FadeTo(*levelStartText,
                      {{"alpha", 0.0f}, {"time", kBannerFadeTime}, {"easetype", EaseType::Linear}});
    co_await WaitSeconds{kBannerFadeTime};
    if (levelStartText) levelStartText->SetActive(false);
    // Reset once for both calls below, which add their enemies to the same count.
    waveSize_ = 0;
    SpawnSoldiers();
    SpawnVehicles();
    // Cleared only after both spawns, so no other level can start while this one is being
    // announced.
    if (generation == routineGeneration_) levelRunning_ = false;
}

const Gameplay::Level* Gameplay::CurrentLevel(const char* caller) {
    // The spawn methods are also registered by name and can be called with no level begun; level 0
    // is reported here instead of reading entry -1.
    if (currLevel < 1 || currLevel > static_cast<int>(levelList.size())) {
        LogError(std::string("Gameplay.") + caller + ": level " + std::to_string(currLevel) +
                 " has no entry in levelList (" + std::to_string(levelList.size()) + " levels)");
        return nullptr;
    }
    return &levelList[static_cast<std::size_t>(currLevel - 1)];
}

void Gameplay::SpawnSoldiers() {
    if (const Level* level = CurrentLevel("SpawnSoldiers"))
        SpawnWave(soldierPrefabs, level->soldier, "soldier");
}

void Gameplay::SpawnVehicles() {
    if (const Level* level = CurrentLevel("SpawnVehicles"))
        SpawnWave(vehiclePrefabs, level->vehicle, "vehicle");
}

void Gameplay::SpawnWave(const std::vector<TemplateRef>& prefabs, int count, const char* kind) {
    // A wave without this kind of enemy is normal and passes silently; only a wanted enemy that
    // cannot be spawned is logged.
    if (count <= 0) return;
    if (prefabs.empty() || !tower) {
        LogError("Gameplay: level " + std::to_string(currLevel) + " asks for " + std::to_string(count) + " " +
                 kind +
                 (prefabs.empty() ? "s, but there are no templates to spawn them from"
                                  : "s, but there is no tower to spawn them around"));
        return;
    }
    const Vector3 centre = tower->transform().position();
    RandomSource& random = world().random();
    for (int i = 0; i < count; ++i) {
        Vector2 d = random.insideUnitCircle();
        // A point almost at the centre has no usable direction and is drawn again. Others are
        // pushed out to the ring: (0.3, 0.4) has length 0.5 and becomes (0.6, 0.8).
        while (d.sqrMagnitude() < 1e-8f)
            d = random.insideUnitCircle();
        d = d.normalized() * kSpawnRadius;
        const TemplateRef& choice =
            prefabs[static_cast<std::size_t>(random.Range(0, static_cast<int>(prefabs.size())))];
        SceneObject* enemy =
            world().Instantiate(choice.name, centre + Vector3(d.x, 0.0f, d.y), Quaternion::identity());
        // Failed spawns stay out of waveSize_, so a wave in which nothing appeared counts as empty
        // and Update does not move on from it.
        if (!enemy) continue;
        ++waveSize_;
        if (!enemyHolder) continue;
        Transform& t = enemy->transform();
        // Parented first, because the height set to 0 below is measured in the holder's space.
        t.SetParent(&enemyHolder->transform(), true);
        Vector3 local = t.localPosition();
        local.y = 0.0f;
        t.SetLocalPosition(local);
    }
}

void Gameplay::SaveLegacy(const char* method) {
    // Looked up at each call; a scene without this object simply saves and loads nothing.
    if (SceneObject* manager = world().Find("LegacyAutoSaveManager"))
        manager->SendMessage(method, {}, SendOptions::DontRequireReceiver);
}

void Gameplay::OnApplicationPause(bool paused) {
    SaveLegacy(paused ? "Save" : "Load");
}

void Gameplay::OnApplicationQuit() {
    SaveLegacy("Save");
}

}  // namespace rs
