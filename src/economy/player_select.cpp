/*
 * Runs the helicopter stats screen: picks a model, shows its bars and upgrade prices, and sells
 * upgrades for coins. Start loads the saved levels and turns the stored hangar index into a model;
 * it and the arrow handlers end in Select, which sets `selectedHeli` and then refreshes the 3D
 * frame, the stored choice and the labels. That name is the key shared by `heliList`, the hangar's
 * `playerList` and `selectHeliStat`, so the three lists need not have the same order. Buying takes
 * the price back from the label that UpdateUpgradePrices wrote.
 */
#include "economy/player_select.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "economy/hangar_model.h"
#include "economy/hangar_seams.h"
#include "economy/player_change.h"
#include "economy/settings_keys.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/ui_mesh_frame.h"
#include "platform/save/legacy_auto_save_manager.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"

namespace rs {

namespace {

/// The records in the order of `selectHeliStat`.
constexpr Stats PlayerSelect::*kRecords[PlayerSelect::kStatRecords] = {
    &PlayerSelect::s_statLvl0, &PlayerSelect::s_statLvl1, &PlayerSelect::s_statLvl2,
    &PlayerSelect::s_statLvl3, &PlayerSelect::s_statLvl4, &PlayerSelect::s_statLvl5,
    &PlayerSelect::s_statLvl6, &PlayerSelect::s_statLvl7, &PlayerSelect::s_statLvl8,
    &PlayerSelect::s_statLvl9, &PlayerSelect::s_statLvl10};

/// The whole text as a decimal number; false for anything else.
bool ParsePrice(const std::string& text, int& outPrice) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, outPrice);
    // The whole text must be used up: "1500" gives 1500, while "1500 x", an empty label, a
    // negative number or one too large for an int is refused.
    return error == std::errc() && stop == end && outPrice >= 0;
}

}  // namespace

void PlayerSelect::Reflect(TypeBuilder<PlayerSelect>& t) {
    t.Field("heliList", &PlayerSelect::heliList)
        .Field("selectedHeli", &PlayerSelect::selectedHeli)
        .Field("nameText", &PlayerSelect::nameText)
        .Field("currCoinsText", &PlayerSelect::currCoinsText)
        .Field("stat1PriceText", &PlayerSelect::stat1PriceText)
        .Field("stat2PriceText", &PlayerSelect::stat2PriceText)
        .Field("stat1", &PlayerSelect::stat1)
        .Field("stat2", &PlayerSelect::stat2)
        .Field("stat1Bar", &PlayerSelect::stat1Bar)
        .Field("stat2Bar", &PlayerSelect::stat2Bar)
        .Field("selectHeliStat", &PlayerSelect::selectHeliStat)
        .Field("s_statLvl0", &PlayerSelect::s_statLvl0)
        .Field("s_statLvl1", &PlayerSelect::s_statLvl1)
        .Field("s_statLvl2", &PlayerSelect::s_statLvl2)
        .Field("s_statLvl3", &PlayerSelect::s_statLvl3)
        .Field("s_statLvl4", &PlayerSelect::s_statLvl4)
        .Field("s_statLvl5", &PlayerSelect::s_statLvl5)
        .Field("s_statLvl6", &PlayerSelect::s_statLvl6)
        .Field("s_statLvl7", &PlayerSelect::s_statLvl7)
        .Field("s_statLvl8", &PlayerSelect::s_statLvl8)
        .Field("s_statLvl9", &PlayerSelect::s_statLvl9)
        .Field("s_statLvl10", &PlayerSelect::s_statLvl10)
        .Method("SelectLeft", &PlayerSelect::SelectLeft)
        .Method("SelectRight", &PlayerSelect::SelectRight)
        .Method("UpgradeStat1", &PlayerSelect::UpgradeStat1)
        .Method("UpgradeStat2", &PlayerSelect::UpgradeStat2)
        .Method("ButtonPlay", &PlayerSelect::ButtonPlay)
        .Method("CalculateStats", &PlayerSelect::CalculateStats)
        .Method("UpdateUpgradePrices", &PlayerSelect::UpdateUpgradePrices);
}
RS_COMPONENT(PlayerSelect)

void PlayerSelect::Awake() {
    world().SetInstance<HangarModel>(this);
    for (const Ref<SceneObject>& model : heliList) {
        // Only a model object without children is filled from the template of its name; one that
        // already has children keeps them.
        if (model && model->transform().children().empty())
            ShowTemplateModel(world(), model->name, model->transform());
    }
}

void PlayerSelect::OnDestroy() {
    world().ClearInstance<HangarModel>(this);
}

PlayerChange* PlayerSelect::Hangar() const {
    return world().Instance<PlayerChange>();
}

UpgradeCoins* PlayerSelect::Coins() const {
    return world().Instance<UpgradeCoins>();
}

void PlayerSelect::Start() {
    // The levels must be loaded before Select below, which draws the bars and prices from them.
    if (LegacyAutoSaveManager* manager = LegacyAutoSaveManager::Find(world())) manager->Load();
    const int stored = world().settings().Get(keys::CurrPlayer);
    PlayerChange* pc = Hangar();
    std::size_t model = 0;
    // The stored number indexes the hangar's `playerList`, not `heliList`, so it is checked
    // against that list and carried over by name. Zero, an index out of range or a missing hangar
    // leaves the first model chosen.
    if (stored != 0 && pc && stored > 0 && static_cast<std::size_t>(stored) < pc->playerList.size()) {
        const std::string& name = pc->playerList[static_cast<std::size_t>(stored)].name;
        for (std::size_t i = 0; i < heliList.size(); ++i) {
            // There is no break, so among models of the same name the last one wins.
            if (heliList[i] && heliList[i]->name == name) model = i;
        }
    }
    Select(model);
}

SceneObject* PlayerSelect::SelectedModel() const {
    for (const Ref<SceneObject>& model : heliList) {
        if (model && model->name == selectedHeli) return model.get();
    }
    return nullptr;
}

void PlayerSelect::SelectLeft() {
    auto it = std::find_if(heliList.begin(), heliList.end(),
                           [&](const Ref<SceneObject>& m) { return m && m->name == selectedHeli; });
    // A name that is not in the list counts as place 0, so the step starts from the first model.
    const std::size_t i = it == heliList.end() ? 0 : static_cast<std::size_t>(it - heliList.begin());
    Select(i > 0 ? i - 1 : 0);
}

void PlayerSelect::SelectRight() {
    auto it = std::find_if(heliList.begin(), heliList.end(),
                           [&](const Ref<SceneObject>& m) { return m && m->name == selectedHeli; });
    const std::size_t i = it == heliList.end() ? 0 : static_cast<std::size_t>(it - heliList.begin());
    // At the last model the index stays. With an empty list this passes 0, which Select checks
    // against the size before using it.
    Select(i + 1 < heliList.size() ? i + 1 : i);
}

void PlayerSelect::Select(std::size_t modelIndex) {
    // The name has to change first: StoreChoice, CalculateStats and UpdateUpgradePrices below all
    // look things up by `selectedHeli`. An empty entry leaves the previous name in place.
    if (modelIndex < heliList.size() && heliList[modelIndex]) selectedHeli = heliList[modelIndex]->name;
    for (std::size_t i = 0; i < heliList.size(); ++i) {
        if (heliList[i]) heliList[i]->SetActive(i == modelIndex);
    }
    ShowInFrame(modelIndex < heliList.size() ? heliList[modelIndex].get() : nullptr);
    StoreChoice();
    if (nameText) nameText->text = selectedHeli;
    CalculateStats();
    UpdateUpgradePrices();
}

void PlayerSelect::ShowInFrame(SceneObject* model) {
    if (!model) return;
    // The frame is looked up from the model towards its parents, so a model that is not placed
    // under one is simply not fitted.
    UiMeshFrame* frame = model->GetComponentInParent<UiMeshFrame>();
    if (!frame) return;
    frame->SetRenderers(model->GetComponentsInChildren<MeshRenderer>());
}

void PlayerSelect::StoreChoice() {
    PlayerChange* pc = Hangar();
    if (!pc) return;
    const auto& list = pc->playerList;
    auto it =
        std::find_if(list.begin(), list.end(), [&](const TemplateRef& t) { return t.name == selectedHeli; });
    if (it == list.end()) {
        LogError("PlayerSelect: '" + selectedHeli + "' is not one of the hangar's helicopters");
        return;
    }
    // The place in the hangar's own list is kept both in the live hangar, where ButtonPlay reads
    // it, and in the settings, where Start reads it next time. A name the hangar lacks changes
    // neither.
    pc->currentPlayer = static_cast<int>(it - list.begin());
    world().settings().Set(keys::CurrPlayer, pc->currentPlayer);
}

int PlayerSelect::StatIndex() const {
    const auto it = std::find(selectHeliStat.begin(), selectHeliStat.end(), selectedHeli);
    const auto i = it - selectHeliStat.begin();
    // Places from `kStatRecords` on count as not found, because `kRecords` has only 11 entries:
    // place 10 is the last valid one and place 11 gives -1.
    return it == selectHeliStat.end() || i >= kStatRecords ? -1 : static_cast<int>(i);
}

Stats* PlayerSelect::SelectedStats() {
    const int i = StatIndex();
    // The pointer leads into this component's own `s_statLvl` fields, so changes through it are
    // changes to the saved levels, and it must not outlive the component.
    return i < 0 ? nullptr : &(this->*kRecords[i]);
}

int PlayerSelect::UpgradePrice(int level) {
    // Worked out in long long because a large level times 500 would overflow an int. Level 3 gives
    // 3 * 500 + 1000 = 2500; results below 0 or above INT_MAX are clamped.
    const long long price = static_cast<long long>(level) * kPricePerLevel + kBasePrice;
    return static_cast<int>(std::clamp<long long>(price, 0, INT_MAX));
}

void PlayerSelect::CalculateStats() {
    if (UpgradeCoins* coins = Coins()) {
        if (currCoinsText) currCoinsText->text = std::to_string(coins->UpgradeCoinBalance());
    } else if (!warnedNoCoins_) {
        warnedNoCoins_ = true;
        LogWarning("PlayerSelect: the scene keeps no upgrade coins");
    }
    Stats* record = SelectedStats();
    if (!record) {
        LogError("PlayerSelect: '" + selectedHeli + "' has no stats record");
        return;
    }
    // Stamps the record with its owner's name, which is written to the save together with the
    // levels.
    record->heliName = selectedHeli;
    const auto i = static_cast<std::size_t>(StatIndex());
    // The base widths are separate lists that may be shorter than `selectHeliStat`, hence the
    // bounds check. A base of 120 at level 4 gives a width of 124.
    if (stat1Bar && i < stat1.size()) stat1Bar->sizeDelta.x = stat1[i] + static_cast<float>(record->stat1Lvl);
    if (stat2Bar && i < stat2.size()) stat2Bar->sizeDelta.x = stat2[i] + static_cast<float>(record->stat2Lvl);
}

void PlayerSelect::UpdateUpgradePrices() {
    const Stats* record = SelectedStats();
    if (!record) return;
    // This label is also the input of the next purchase: Upgrade parses it, so it must hold
    // nothing but the number.
    if (stat1PriceText) stat1PriceText->text = std::to_string(UpgradePrice(record->stat1Lvl));
    if (stat2PriceText) stat2PriceText->text = std::to_string(UpgradePrice(record->stat2Lvl));
}

void PlayerSelect::UpgradeStat1() {
    Upgrade(&Stats::stat1Lvl, stat1PriceText);
}

void PlayerSelect::UpgradeStat2() {
    Upgrade(&Stats::stat2Lvl, stat2PriceText);
}

void PlayerSelect::Upgrade(int Stats::*level, const Ref<Text>& priceText) {
    int price = 0;
    Stats* record = SelectedStats();
    UpgradeCoins* coins = Coins();
    // The order matters: the null checks guard what follows, and ParsePrice fills `price` before
    // the balance is compared with it. A balance equal to the price is enough, and a level at
    // INT_MAX is not raised, as that would overflow.
    if (record && coins && priceText && ParsePrice(priceText->text, price) &&
        coins->UpgradeCoinBalance() >= price && record->*level < INT_MAX) {
        ++(record->*level);
        coins->SpendUpgradeCoins(price);
        // Saving comes after the level has gone up, so the stored record holds the upgrade just
        // paid for.
        if (LegacyAutoSaveManager* manager = LegacyAutoSaveManager::Find(world())) manager->Save();
    }
    // Refreshed even when nothing was bought; after a purchase this shows the new balance, the
    // wider bar and the next price.
    CalculateStats();
    UpdateUpgradePrices();
}

void PlayerSelect::ButtonPlay() {
    gameObject().SetActive(false);
    // StoreChoice has already put the choice into `currentPlayer`; passing it through SelectPlayer
    // makes the hangar act on it as its arrows would.
    if (PlayerChange* pc = Hangar()) pc->SelectPlayer(pc->currentPlayer);
}

}  // namespace rs
