/*
 * Keeps the game-mode count right across time away by adding the seconds since a stored wall-clock
 * moment. Pausing, quitting and being disabled stamp that moment and save; Awake and resuming set
 * `restorePending_`, and the next Update does the sum. The count then goes up by one on each
 * repeating call.
 */
#include "economy/time_counter.h"

#include <climits>
#include <cmath>

#include "economy/timer_math.h"
#include "platform/core/date_time_codec.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/save/auto_save.h"
#include "platform/save/auto_save_manager.h"
#include "platform/ui/text.h"

namespace rs {

void TimeCounter::Reflect(TypeBuilder<TimeCounter>& t) {
    t.Field("maxGameModeTime", &TimeCounter::maxGameModeTime)
        .Field("s_currGameModeTime", &TimeCounter::s_currGameModeTime)
        .Field("s_appCloseTime", &TimeCounter::s_appCloseTime)
        .Field("timeText", &TimeCounter::timeText)
        .Method("UpdateGameModeTime", &TimeCounter::UpdateGameModeTime)
        .Method("LoadVariables", &TimeCounter::LoadVariables)
        .Method("OnAutoSaveDestroy", &TimeCounter::OnAutoSaveDestroy);
}
RS_COMPONENT(TimeCounter)

AutoSaveManager* TimeCounter::autoSave() const {
    return autoSaveObject_ ? autoSaveObject_->GetComponent<AutoSaveManager>() : nullptr;
}

int TimeCounter::GetAppCloseTime() const {
    if (s_appCloseTime == DateTime::MinValue()) return 0;
    const double seconds = std::trunc((DateTime::Now(world().wallClock()) - s_appCloseTime).TotalSeconds());
    if (seconds <= 0) return 0;
    // The bound is tested while the value is still a double, because casting one beyond the int
    // range is undefined.
    return seconds >= kMaxAppCloseSeconds ? kMaxAppCloseSeconds : static_cast<int>(seconds);
}

void TimeCounter::Awake() {
    world().SetInstance(this);
    AutoSaveManager* manager = AutoSaveManager::Find(world());
    if (manager) autoSaveObject_ = &manager->gameObject();
    if (GetAppCloseTime() == 0 && manager) manager->Load();
    InvokeRepeating("UpdateGameModeTime", 1.0f, 1.0f);
    world().time().SetTimeScale(1.0f);
    restorePending_ = true;
}

void TimeCounter::Update() {
    ApplyPendingRestore();
}

void TimeCounter::ApplyPendingRestore() {
    if (!restorePending_) return;
    // Cleared first so that the time away is added once per load or resume, whichever caller gets
    // here first.
    restorePending_ = false;
    RestoreGameModeTime();
}

void TimeCounter::OnDestroy() {
    world().ClearInstance(this);
}

void TimeCounter::RestoreGameModeTime() {
    // With a limit of 900, a stored 100 and 300 seconds away give 400; 850 seconds away give 950,
    // which is held at 900 and leaves the mode locked.
    s_currGameModeTime = timers::Restore(s_currGameModeTime, GetAppCloseTime(), maxGameModeTime);
    LogInfo("Time : " + std::to_string(GetAppCloseTime()));
    LogInfo("App Close Time : " + s_appCloseTime.ToLongTimeString());
}

void TimeCounter::UpdateGameModeTime() {
    if (s_currGameModeTime < INT_MAX) ++s_currGameModeTime;
    if (!timeText) return;
    // A count of 835 with a maximum of 900 leaves 65 seconds, shown as "01:05".
    timeText->text = GameModeUnlocked()
                         ? "Game unlocked for " + timers::MinutesSeconds(maxGameModeTime - s_currGameModeTime)
                         : "Unlock Game Mode for 15 mins";
}

void TimeCounter::LoadVariables() {
    if (loaded) return;
    loaded = true;
    if (AutoSaveManager* manager = autoSave()) manager->Load();
}

void TimeCounter::StoreCloseTimeAndSave() {
    // A pending restore measures from the old close time, so it has to run before the next line
    // replaces that.
    ApplyPendingRestore();
    s_appCloseTime = DateTime::Now(world().wallClock());
    if (AutoSaveManager* manager = autoSave()) manager->Save();
}

void TimeCounter::OnApplicationPause(bool paused) {
    if (paused) {
        StoreCloseTimeAndSave();
        return;
    }
    if (AutoSaveManager* manager = autoSave()) manager->Load();
    restorePending_ = true;
}

void TimeCounter::OnApplicationQuit() {
    StoreCloseTimeAndSave();
}

void TimeCounter::OnDisable() {
    OnAutoSaveDestroy();
}

void TimeCounter::OnAutoSaveDestroy() {
    AutoSaveManager* found = AutoSaveManager::Find(world());
    if (!found || !gameObject().GetComponent<AutoSave>()) return;
    ApplyPendingRestore();
    s_appCloseTime = DateTime::Now(world().wallClock());
    LogInfo("Saved on disable");
    found->Save();
    LogInfo(AutoSaveManager::Find(world()) ? "Autosave found" : "Autosave not found");
    // Comes after the save, as it removes the object that carried the manager found in Awake.
    if (autoSaveObject_) world().Destroy(autoSaveObject_.get());
}

}  // namespace rs
