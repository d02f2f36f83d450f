// The level controller of the tower-defence mode (a scene singleton, `world.Instance<Gameplay>()`): it
// shows the mode's objects while the stage is tracked, announces each level with a fading "LEVEL n" banner
// and spawns the level's soldiers and vehicles in a ring around the tower. When the last enemy of a level
// has died and its body is gone, the next level follows. After the last level of `levelList` has been
// cleared the banner says "ALL LEVELS CLEARED" and the menu is loaded. It also holds the hangar's coin
// balance for stat upgrades (`s_currCoins`).
#pragma once

#include <string>
#include <vector>

#include "economy/hangar_seams.h"
#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class SpawnScript;

class Gameplay : public Component, public UpgradeCoins {
  public:
    static void Reflect(TypeBuilder<Gameplay>& t);

    /// One wave: how many soldiers and vehicles it spawns.
    struct Level {
        int soldier = 0;
        int vehicle = 0;
        static void Reflect(RecordBuilder<Level>& r);
    };

    static constexpr float kBannerFadeTime = 0.4f;
    /// Seconds from the start of the banner's fade-in to the start of its fade-out.
    static constexpr float kBannerHold = 1.0f;
    /// Distance from the tower's centre at which enemies appear.
    static constexpr float kSpawnRadius = 1.0f;

    Ref<SceneObject> tower;
    /// Everything of the mode that is shown while the stage is tracked.
    Ref<SceneObject> objects;
    /// The parent of every live enemy; its child count is the number of enemies, dying ones included.
    Ref<SceneObject> enemyHolder;
    /// The stage's spawn button, read for `trackingOn`.
    Ref<SpawnScript> ss;
    /// 0 before the first level; level n is entry n - 1 of `levelList`.
    int currLevel = 0;
    /// The hangar's coin balance for stat upgrades (persisted by the legacy auto-save).
    int s_currCoins = 0;
    /// Each spawned enemy is drawn at random from these.
    std::vector<TemplateRef> soldierPrefabs;
    std::vector<TemplateRef> vehiclePrefabs;
    std::vector<Level> levelList;
    /// The level banner and the game-over label, each an object with a Text.
    Ref<SceneObject> levelStartText;
    Ref<SceneObject> gameOverText;
    /// The hangar's PlayerChange and PlayerSelect, where the scene has them.
    Ref<Component> pc;
    Ref<Component> ps;
    /// What the banner says once every level has been cleared, and how long it stays before the menu loads.
    std::string allClearedText = "ALL LEVELS CLEARED";
    float allClearedDelay = 3.0f;
    std::string menuSceneName = "Menu";

    /// The stage control: with tracking on, shows the objects and starts again at level 1; with tracking
    /// off, removes every enemy, hides the objects and goes back to level 0. Either way a level routine
    /// that is still running is stopped first, so that levels are never counted twice.
    void ToggleObjects();
    /// The level routine: waits until the holder is empty, then shows the next level's banner (fade in
    /// 0.4 s, held 1 s in all, fade out 0.4 s) and spawns its wave; after the last level it ends the game.
    TimedRoutine StartNewLevel();
    /// Starts the level routine on this controller unless one is already running (what a dying enemy calls).
    void StartNewLevelWrapper();
    /// Spawn the soldiers or vehicles of `currLevel` 1 unit from the tower, on the holder's ground.
    void SpawnSoldiers();
    void SpawnVehicles();

    int UpgradeCoinBalance() const override { return s_currCoins; }
    void SpendUpgradeCoins(int amount) override;

    /// True from the start of a level routine to the spawn of its wave.
    bool LevelRoutineRunning() const { return levelRunning_; }
    /// True once the last level has been cleared.
    bool AllLevelsCleared() const { return allCleared_; }

    void Awake() override;
    void OnDestroy() override;
    void OnDisable() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    void StopLevelRoutine();
    void SpawnWave(const std::vector<TemplateRef>& prefabs, int count, const char* kind);
    const Level* CurrentLevel(const char* caller);
    void SaveLegacy(const char* method);

    RoutineHandle levelRoutine_;
    bool levelRunning_ = false;
    bool allCleared_ = false;
    /// Enemies spawned by the current level's wave.
    int waveSize_ = 0;
    /// Counts started routines, so that a stopped routine's end is not taken for the running one's.
    int routineGeneration_ = 0;
};

}  // namespace rs
