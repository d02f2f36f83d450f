/*
 * Runs the hangar: choosing a helicopter, buying it with coins, and earning coins from a rewarded
 * video after a wait. The selected index drives the name, arrows, lock panel, preview and the
 * helicopter on the stage, so it is changed first and the rest is refreshed from it. Coins, the
 * chosen index and the video wait are kept in the settings, while bought helicopters are kept by
 * the auto-save manager. Start loads the saved fields before it works out the lock state, and the
 * video reward arrives through a handler registered there.
 */
#include "economy/player_change.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "arstage/check_gyroscope.h"
#include "arstage/duel_state.h"
#include "arstage/spawn_script.h"
#include "economy/ad_network_ads.h"
#include "economy/hangar_model.h"
#include "economy/settings_keys.h"
#include "economy/time_counter.h"
#include "economy/timer_math.h"
#include "flight/panel_controls.h"
#include "platform/ads/ad_network.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/ui_mesh_frame.h"
#include "platform/save/auto_save_manager.h"
#include "platform/save/legacy_auto_save_manager.h"
#include "platform/ui/sprite_renderer.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_system.h"

namespace rs {

void PlayerChange::Reflect(TypeBuilder<PlayerChange>& t) {
    t.Field("playerList", &PlayerChange::playerList)
        .Field("currentPlayer", &PlayerChange::currentPlayer)
        .Field("heliPrices", &PlayerChange::heliPrices)
        .Field("s_unlockedList", &PlayerChange::s_unlockedList)
        .Field("unlockAllHelis", &PlayerChange::unlockAllHelis)
        .Field("playerName", &PlayerChange::playerName)
        .Field("heliPriceText", &PlayerChange::heliPriceText)
        .Field("buttonPrevious", &PlayerChange::buttonPrevious)
        .Field("buttonNext", &PlayerChange::buttonNext)
        .Field("panelItemLock", &PlayerChange::panelItemLock)
        .Field("uiHeliParent", &PlayerChange::uiHeliParent)
        .Field("videoForCoinsTimeMax", &PlayerChange::videoForCoinsTimeMax)
        .Field("videoForCoinsTimeCurr", &PlayerChange::videoForCoinsTimeCurr)
        .Field("videoCoinReward", &PlayerChange::videoCoinReward)
        .Field("coinRewardText", &PlayerChange::coinRewardText)
        .Field("currCoinsText", &PlayerChange::currCoinsText)
        .Method("NextPlayer", &PlayerChange::NextPlayer)
        .Method("PreviousPlayer", &PlayerChange::PreviousPlayer)
        .Method("UnlockButton", &PlayerChange::UnlockButton)
        .Method("LockItem", &PlayerChange::LockItem)
        .Method("SpawnCopter", &PlayerChange::SpawnCopter)
        .Method("GetCoinsForVideo", &PlayerChange::GetCoinsForVideo)
        .Method("UpdateAdTime", &PlayerChange::UpdateAdTime)
        .Method("UpdateCurrCoinsUI", &PlayerChange::UpdateCurrCoinsUI)
        .Method("LoadVariables", &PlayerChange::LoadVariables);
}
RS_COMPONENT(PlayerChange)

void PlayerChange::Awake() {
    world().SetInstance(this);
    // Registered a second time under HangarLock, so that code knowing just that type can find this
    // object; OnDestroy clears both entries.
    world().SetInstance<HangarLock>(this);
}

void PlayerChange::Start() {
#if defined(__APPLE__)
    // With this flag set IsUnlocked answers true for any name, so no price or lock panel is
    // needed.
    unlockAllHelis = true;
#endif
    // The load comes first because LockItem below looks the selected helicopter up in
    // s_unlockedList.
    if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Load();
    // These references stay null in a scene without the objects, so each later use checks them.
    if (SceneObject* o = world().Find("Panel_Controls")) controls = o->GetComponent<Panel_Controls>();
    if (SceneObject* o = world().Find("Button_Spawn")) ss = o->GetComponent<SpawnScript>();
    cg = world().Instance<CheckGyroscope>();
    if (!playerList.empty()) {
        currentPlayer = world().settings().Get(keys::CurrPlayer);
        if (currentPlayer < 0 || static_cast<std::size_t>(currentPlayer) >= playerList.size()) {
            // A stored choice from a longer list (or a damaged store) would index past the helicopters.
            LogWarning("PlayerChange: the stored helicopter " + std::to_string(currentPlayer) +
                       " is not in the list; the first one is chosen");
            currentPlayer = 0;
            world().settings().Set(keys::CurrPlayer, currentPlayer);
        }
        if (playerName) playerName->text = CurrentName();
        ShowArrows();
        LockItem();
    }
    RestoreVideoTime();
    // With no delay the first tick fills the reward label without a second's wait. The count has
    // to be restored before it.
    InvokeRepeating("UpdateAdTime", 0.0f, 1.0f);
    // The handler captures this object and must be removed in OnDestroy, where a zero identifier
    // also tells that Start never got this far.
    handlerId_ = AdNetwork::Instance(world()).AddRewardedVideoHandler(
        [this](const std::string& eventName, const std::string& msg) {
            HandleRewardedAdResult(eventName, msg);
        });
    UpdateCurrCoinsUI();
}

void PlayerChange::OnDestroy() {
    world().ClearInstance(this);
    world().ClearInstance<HangarLock>(this);
    if (handlerId_ == 0) return;  // never started: there is no count to keep
    AdNetwork::Instance(world()).RemoveRewardedVideoHandler(handlerId_);
    StoreVideoTime();  // leaving the scene keeps the count
}

void PlayerChange::RestoreVideoTime() {
    const TimeCounter* tc = world().Instance<TimeCounter>();
    if (!tc) LogError("PlayerChange: the scene has no TimeCounter");
    // With nothing stored the full wait is the default, so the first video is offered at once.
    const int stored = world().settings().GetInt(keys::VideoCoinTime.name, videoForCoinsTimeMax);
    // The time away is added to the stored count: 100 stored and 50 away give 150. The result may
    // exceed the maximum, which is why readers test for less than the maximum and not for
    // equality.
    videoForCoinsTimeCurr = timers::SaturatingAdd(stored, tc ? tc->GetAppCloseTime() : 0);
}

void PlayerChange::StoreVideoTime() {
    world().settings().Set(keys::VideoCoinTime, videoForCoinsTimeCurr);
}

void PlayerChange::SaveFields() {
    if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Save();
}

void PlayerChange::UpdateAdTime() {
    // The count goes up and the label shows what is left: with a maximum of 900, a tick from 839
    // to 840 leaves 60 seconds. The guard stops the count at INT_MAX, since it is not capped at
    // the maximum.
    if (videoForCoinsTimeCurr < INT_MAX) ++videoForCoinsTimeCurr;
    if (!coinRewardText) return;
    coinRewardText->text =
        videoForCoinsTimeCurr < videoForCoinsTimeMax
            ? "WAIT FOR " + timers::MinutesSeconds(videoForCoinsTimeMax - videoForCoinsTimeCurr)
            : "GET COINS";
}

void PlayerChange::GetCoinsForVideo() {
    // A press during the wait does nothing. After it, this method only asks for the video; the
    // coins are added in HandleRewardedAdResult.
    if (videoForCoinsTimeCurr < videoForCoinsTimeMax) return;
    if (AdNetworkAds* ads = world().Instance<AdNetworkAds>()) {
        ads->ShowRewardedAd();
    } else {
        LogError("PlayerChange: the scene has no AdNetworkAds");
    }
}

void PlayerChange::HandleRewardedAdResult(const std::string& eventName, const std::string&) {
    if (eventName != AdNetwork::kOpenedEvent) {
        LogError("The ad failed to be shown.");
        return;
    }
    LogInfo("The ad was successfully shown.");
    StoredSettings& settings = world().settings();
    {
        // The reward and the new wait are kept together.
        StoredSettings::Batch batch(settings);
        settings.Set(keys::CurrentCoins,
                     timers::SaturatingAdd(settings.Get(keys::CurrentCoins), videoCoinReward));
        // Zeroed before StoreVideoTime, which writes the field, so the new wait goes into the same
        // batch as the coins.
        videoForCoinsTimeCurr = 0;
        StoreVideoTime();
    }
    UpdateCurrCoinsUI();
    SaveFields();
}

std::string PlayerChange::CurrentName() const {
    // An index outside the list gives an empty name, which LockItem, SpawnCopter and UnlockButton
    // take as nothing selected. The negative test must come before the cast to an unsigned type.
    if (currentPlayer < 0 || static_cast<std::size_t>(currentPlayer) >= playerList.size()) return {};
    return playerList[static_cast<std::size_t>(currentPlayer)].name;
}

TemplateRef PlayerChange::CurrentVehicle() const {
    return {CurrentName()};
}

bool PlayerChange::IsUnlocked(const std::string& name) const {
    return unlockAllHelis ||
           std::find(s_unlockedList.begin(), s_unlockedList.end(), name) != s_unlockedList.end();
}

void PlayerChange::NextPlayer() {
    // With three helicopters and index 2 selected, 3 >= 3 holds: the selection stays and the arrow
    // is hidden.
    if (currentPlayer + 1 >= static_cast<int>(playerList.size())) {
        if (buttonNext) buttonNext->SetActive(false);
        return;
    }
    SelectPlayer(currentPlayer + 1);
}

void PlayerChange::PreviousPlayer() {
    if (currentPlayer <= 0) {
        if (buttonPrevious) buttonPrevious->SetActive(false);
        return;
    }
    SelectPlayer(currentPlayer - 1);
}

void PlayerChange::SelectPlayer(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= playerList.size()) return;
    // The index is set before anything else because SpawnCopter, CurrentName, ShowArrows and
    // LockItem all read it.
    currentPlayer = index;
    if (ss && ss->trackingOn) SpawnCopter();
    if (playerName) playerName->text = CurrentName();
    world().settings().Set(keys::CurrPlayer, currentPlayer);
    ShowArrows();
    LockItem();
    // Runs after SpawnCopter, so that the controls look for the new helicopter when the old one is
    // already hidden.
    RefreshControls();
}

void PlayerChange::ShowArrows() {
    // The first entry has no previous and the last no next; a list of one hides both arrows.
    if (buttonPrevious) buttonPrevious->SetActive(currentPlayer > 0);
    if (buttonNext) buttonNext->SetActive(currentPlayer + 1 < static_cast<int>(playerList.size()));
}

void PlayerChange::RefreshControls() {
    if (!controls) return;
    // The references to the helicopter that was just replaced would keep the controls on it.
    controls->player = nullptr;
    controls->rBody = nullptr;
    controls->tweenHelper = nullptr;
    controls->playerScript = nullptr;
    controls->FindPlayer();
}

// Brings the lock panel, preview, price and reticle in line with the selected helicopter. It has
// to be called again after the index or s_unlockedList changes.
void PlayerChange::LockItem() {
    const std::string name = CurrentName();
    if (name.empty()) return;
    if (IsUnlocked(name)) {
        if (panelItemLock) panelItemLock->SetActive(false);
        SetReticleAlpha(1.0f);
        LogInfo("unlocked");
        return;
    }
    if (panelItemLock) panelItemLock->SetActive(true);
    ShowPreview(name);
    const std::size_t i = static_cast<std::size_t>(currentPlayer);
    if (heliPriceText) {
        if (i < heliPrices.size()) {
            // UnlockButton reads the price back from this label, so the text must be the bare
            // number: a currency sign or a space would make it refuse the purchase.
            heliPriceText->text = std::to_string(heliPrices[i]);
        } else {
            LogError("PlayerChange: no price for '" + name + "'");
            heliPriceText->text.clear();  // nothing to pay: the unlock button does nothing
        }
    }
    // A locked helicopter makes the reticle fully transparent; the unlocked branch above makes it
    // opaque again.
    SetReticleAlpha(0.0f);
    LogInfo("locked");
}

void PlayerChange::ShowPreview(const std::string& templateName) {
    if (!uiHeliParent) return;
    // The loop runs over a copy of the child list, because destroying children may change the
    // original.
    for (Transform* child : std::vector<Transform*>(uiHeliParent->children())) {
        // Deactivated at once, so that the renderer search below skips the old preview even if its
        // object still exists.
        child->gameObject().SetActive(false);
        world().Destroy(&child->gameObject());
    }
    if (SceneObject* preview = ShowTemplateModel(world(), templateName, *uiHeliParent)) {
        // The template's own root position and rotation are replaced by the preview pose, while
        // its scale is kept.
        preview->transform().SetLocalPosition(Vector3::zero());
        preview->transform().SetLocalEulerAngles({kPreviewEuler[0], kPreviewEuler[1], kPreviewEuler[2]});
        uiHeliParent->gameObject().layer = preview->layer;
    }
    if (UiMeshFrame* frame = uiHeliParent->gameObject().GetComponentInParent<UiMeshFrame>()) {
        std::vector<MeshRenderer*> renderers;
        for (MeshRenderer* r : uiHeliParent->gameObject().GetComponentsInChildren<MeshRenderer>())
            if (r->gameObject().ActiveInHierarchy()) renderers.push_back(r);
        // The frame is given the new list even when no model was created, so it does not go on
        // holding renderers of the old preview.
        frame->SetRenderers(renderers);
    }
}

// Only the alpha of the colours changes; the reticle's objects keep their active state.
void PlayerChange::SetReticleAlpha(float alpha) {
    if (!cg || !cg->spawnSprite) return;
    for (MeshRenderer* r : cg->spawnSprite->GetComponentsInChildren<MeshRenderer>(true))
        r->material.color.a = alpha;
    for (SpriteRenderer* s : cg->spawnSprite->GetComponentsInChildren<SpriteRenderer>(true))
        s->color.a = alpha;
}

// Swaps the helicopter on the stage for the selected one at the same pose. It needs one to be
// there already, so it never makes the first spawn.
void PlayerChange::SpawnCopter() {
    SceneObject* old = FindOwnVehicle(world());
    const std::string name = CurrentName();
    if (!old || name.empty()) {
        LogWarning("PlayerChange: no helicopter on the stage to swap");
        return;
    }
    const Vector3 localPosition = old->transform().localPosition();
    const Quaternion localRotation = old->transform().localRotation();
    SceneObject* heli = world().Instantiate(name, old->transform().position(), old->transform().rotation());
    // If the template cannot be instantiated, the old helicopter stays on the stage.
    if (!heli) return;
    if (SceneObject* stage = world().Find("ARPlane")) heli->transform().SetParent(&stage->transform(), false);
    // The local pose is relative to the parent, so it is applied after SetParent.
    heli->transform().SetLocalPosition(localPosition);
    heli->transform().SetLocalRotation(localRotation);
    // Hidden at once, so that nothing finds the old one by its tag for the rest of the frame.
    old->SetActive(false);
    world().Destroy(old);
    // The spawn script's reference has to move to the new helicopter, as the old one is being
    // destroyed.
    if (ss) ss->player = heli;
}

void PlayerChange::UnlockButton() {
    StoredSettings& settings = world().settings();
    const int balance = settings.Get(keys::CurrentCoins);
    const std::string priceText = heliPriceText ? heliPriceText->text : std::string();
    int price = 0;
    const auto [end, error] = std::from_chars(priceText.data(), priceText.data() + priceText.size(), price);
    // The whole text must be a number: "300" passes, while "300x" stops at the x and is refused.
    // Empty text, which is also what a missing label gives, and values too large for an int set
    // the error. A minus sign does parse, hence the test for a negative price.
    if (error != std::errc() || end != priceText.data() + priceText.size() || price < 0) {
        LogError("PlayerChange: the price '" + priceText + "' is not a whole number of coins");
        return;
    }
    const std::string name = CurrentName();
    // A helicopter already bought is not paid for again.
    if (balance < price || name.empty() || IsUnlocked(name)) return;
    // The helicopter is saved as bought before the coins go: a crash in between costs the player nothing.
    s_unlockedList.push_back(name);
    SaveFields();
    // The earlier check guarantees balance >= price, so the result is never negative: 500 coins
    // less a price of 300 leave 200.
    settings.Set(keys::CurrentCoins, balance - price);
    UpdateCurrCoinsUI();
    if (ss && ss->trackingOn) SpawnCopter();
    // The name is in s_unlockedList by now, so this hides the lock panel and shows the reticle
    // again.
    LockItem();
    RefreshControls();
}

void PlayerChange::UpdateCurrCoinsUI() {
    if (currCoinsText) currCoinsText->text = std::to_string(world().settings().Get(keys::CurrentCoins));
}

void PlayerChange::LoadVariables() {
    if (loaded) return;
    // Set before the load, so a second call returns at once, even one made while the load is
    // running.
    loaded = true;
    if (LegacyAutoSaveManager* manager = LegacyAutoSaveManager::Find(world())) manager->Load();
}

void PlayerChange::Update() {
    const UiSystem& ui = world().System<UiSystem>();
    // Keyboard shortcuts: P saves the fields and L loads them.
    if (ui.GetKeyDown(KeyCode::P)) {
        LogInfo("Saved");
        SaveFields();
    }
    if (ui.GetKeyDown(KeyCode::L)) {
        LogInfo("Loaded");
        if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Load();
    }
}

void PlayerChange::OnApplicationPause(bool paused) {
    if (paused) {
        // The count goes to the settings and the fields to the auto-save manager; both are written
        // because the app may not come back from a pause.
        StoreVideoTime();
        SaveFields();
        return;
    }
    if (AutoSaveManager* manager = AutoSaveManager::Find(world())) manager->Load();
    // Restored after the load, so the count worked out from the settings and the time away is the
    // one that stands.
    RestoreVideoTime();
}

void PlayerChange::OnApplicationQuit() {
    StoreVideoTime();
    SaveFields();
}

}  // namespace rs
