// The scene's clock for timers that run while the app is closed: remembers the wall-clock moment the app
// was last paused, quit or left (the app-close time), and runs the game-mode timer, which counts the seconds
// since the last game-mode reward. Reached with `world.Instance<TimeCounter>()`.
#pragma once

#include "platform/core/component.h"
#include "platform/core/date_time.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class AutoSaveManager;
class Text;

class TimeCounter : public Component {
  public:
    static void Reflect(TypeBuilder<TimeCounter>& t);

    /// Elapsed seconds are clamped to this.
    static constexpr int kMaxAppCloseSeconds = 2000000000;

    int maxGameModeTime = 900;
    /// Seconds since the last game-mode reward; the mode is unlocked while below `maxGameModeTime`.
    int s_currGameModeTime = 900;
    /// The last pause, quit or disable; the minimum value means nothing was ever stored.
    DateTime s_appCloseTime;
    /// The game-mode countdown label (optional).
    Ref<Text> timeText;
    bool loaded = false;

    /// Whole seconds since `s_appCloseTime` (0 when it was never stored or the clock was set back).
    int GetAppCloseTime() const;
    /// The one-second game-mode tick: counts on and writes the label.
    void UpdateGameModeTime();
    /// The newer manager's Load(), the first call only.
    void LoadVariables();
    /// Stores the close time, saves and removes the newer manager (also when this is disabled).
    void OnAutoSaveDestroy();
    bool GameModeUnlocked() const { return s_currGameModeTime < maxGameModeTime; }
    /// The newer manager found when this was created.
    AutoSaveManager* autoSave() const;

    void Awake() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    void RestoreGameModeTime();
    void ApplyPendingRestore();
    void StoreCloseTimeAndSave();
    Ref<SceneObject> autoSaveObject_;
    // The restore waits for the next frame: other components load the same save when they start or resume,
    // which would otherwise put back the count from before the time away.
    bool restorePending_ = false;
};

}  // namespace rs
