// The hangar controller (on "Panel_Top"): steps through the helicopter templates with the arrow buttons,
// remembers the choice under "currPlayer", shows a locked helicopter as a 3D preview with its price,
// unlocks it for "CurrentCoins" and swaps the flying helicopter on the stage for the chosen one. Its
// reward part pays coins for a rewarded video, at most once every 5 minutes (counted also while the app
// is closed), with the countdown on the video-coins button. Reached with `world.Instance<PlayerChange>()`;
// the stage reads its choice as a VehicleSelection, the settings panel locks its item as a HangarLock.
#pragma once

#include <string>
#include <vector>

#include "arstage/stage_seams.h"
#include "flight/flight_seams.h"
#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class CheckGyroscope;
class Panel_Controls;
class SpawnScript;
class Text;

class PlayerChange : public Component, public VehicleSelection, public HangarLock {
  public:
    static void Reflect(TypeBuilder<PlayerChange>& t);

    /// Where the locked helicopter's preview is turned, seen from the camera.
    static constexpr float kPreviewEuler[3] = {14.0f, 225.0f, 14.0f};

    // ---- hangar
    /// The helicopter templates; a template's name is its display name and its key in `s_unlockedList`.
    std::vector<TemplateRef> playerList;
    /// Index into `playerList`; stored under "currPlayer".
    int currentPlayer = 0;
    /// The price of each helicopter, by the index of `playerList`.
    std::vector<int> heliPrices;
    /// Names of the helicopters bought (persisted by the newer auto-save).
    std::vector<std::string> s_unlockedList;
    /// Every helicopter counts as unlocked (set on iOS).
    bool unlockAllHelis = false;
    Ref<Text> playerName;
    Ref<Text> heliPriceText;
    Ref<SceneObject> buttonPrevious;
    Ref<SceneObject> buttonNext;
    /// The lock panel: the preview frame, the price and the unlock button.
    Ref<SceneObject> panelItemLock;
    /// Where the locked helicopter's preview is shown (below the lock panel's 3D frame).
    Ref<Transform> uiHeliParent;
    /// Found on "Panel_Controls", "Button_Spawn" and the scene's tracking configuration when it starts.
    Ref<Panel_Controls> controls;
    Ref<SpawnScript> ss;
    Ref<CheckGyroscope> cg;

    // ---- rewards
    int videoForCoinsTimeMax = 300;
    /// Seconds since the last video reward; stored under "VideoCoinTime".
    int videoForCoinsTimeCurr = 0;
    int videoCoinReward = 400;
    Ref<Text> coinRewardText;
    Ref<Text> currCoinsText;
    bool loaded = false;

    /// Bound to the arrow buttons: the next or previous helicopter (at the ends they only hide the arrow).
    void NextPlayer();
    void PreviousPlayer();
    /// Chooses the helicopter at `index` as the arrows do (what the stats screen chose, when it closes).
    void SelectPlayer(int index);
    /// Bound to the lock panel's unlock button: buys the current helicopter when "CurrentCoins" covers the
    /// price shown.
    void UnlockButton();
    /// Shows the lock panel with a preview and the price for a locked helicopter, hides it otherwise.
    void LockItem() override;
    /// Puts the chosen helicopter on the stage in the place of the flying one.
    void SpawnCopter();
    /// Bound to the video-coins button: asks for a rewarded video once the wait is over.
    void GetCoinsForVideo();
    /// The one-second video-coin tick: counts on and writes the button's label.
    void UpdateAdTime();
    /// The rewarded-video handler: the opened event pays `videoCoinReward` coins.
    void HandleRewardedAdResult(const std::string& eventName, const std::string& msg);
    void UpdateCurrCoinsUI();
    /// The older manager's Load(), the first call only.
    void LoadVariables();

    /// The name of the template at `currentPlayer`; empty when the index is outside the list.
    std::string CurrentName() const;
    bool IsUnlocked(const std::string& name) const;
    TemplateRef CurrentVehicle() const override;

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    void ShowArrows();
    void ShowPreview(const std::string& templateName);
    void SetReticleAlpha(float alpha);
    /// The flight controls take the helicopter now tagged "Player" (the creation step run again).
    void RefreshControls();
    void RestoreVideoTime();
    void StoreVideoTime();
    void SaveFields();
    int handlerId_ = 0;
};

}  // namespace rs
