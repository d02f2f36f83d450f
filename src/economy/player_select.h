// The hangar's stats screen: the selected helicopter's model, its two stat bars and the prices of the next
// upgrades. Each upgrade raises a stat level for coins of the upgrade balance (the tower-defence
// controller's), widens that bar by one unit and makes the next upgrade 500 dearer. The levels are kept in
// one `Stats` record per helicopter, by the helicopter's place in `selectHeliStat`, saved by the older
// auto-save. The selected model is fitted into the 3D frame above it, and the turn pad turns it (a
// HangarModel).
#pragma once

#include <string>
#include <vector>

#include "economy/stats.h"
#include "flight/flight_seams.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class PlayerChange;
class RectTransform;
class Text;
class UpgradeCoins;

class PlayerSelect : public Component, public HangarModel {
  public:
    static void Reflect(TypeBuilder<PlayerSelect>& t);

    static constexpr int kStatRecords = 11;
    static constexpr int kBasePrice = 1000;
    static constexpr int kPricePerLevel = 500;

    /// One model per helicopter, named like the hangar's templates; a model left empty shows the template
    /// of its name.
    std::vector<Ref<SceneObject>> heliList;
    std::string selectedHeli = "Wrenlet";
    Ref<Text> nameText;
    Ref<Text> currCoinsText;
    Ref<Text> stat1PriceText;
    Ref<Text> stat2PriceText;
    /// The base widths of the two bars, indexed like `selectHeliStat`.
    std::vector<float> stat1;
    std::vector<float> stat2;
    Ref<RectTransform> stat1Bar;
    Ref<RectTransform> stat2Bar;
    /// Helicopter names; the place of a name selects its stats record (at most 11).
    std::vector<std::string> selectHeliStat;
    Stats s_statLvl0, s_statLvl1, s_statLvl2, s_statLvl3, s_statLvl4, s_statLvl5, s_statLvl6, s_statLvl7,
        s_statLvl8, s_statLvl9, s_statLvl10;

    /// Bound to the stats screen's arrows: the previous or next model (at the ends it stays).
    void SelectLeft();
    void SelectRight();
    /// Bound to the upgrade buttons: a level for the price shown, when the upgrade balance covers it.
    void UpgradeStat1();
    void UpgradeStat2();
    /// Bound to the play button: closes the stats screen; the hangar shows the helicopter chosen here.
    void ButtonPlay();
    /// Bar widths from the base widths and the levels; the upgrade balance's label.
    void CalculateStats();
    void UpdateUpgradePrices();

    /// The selected helicopter's stats record; null when its name is not one of `selectHeliStat`'s first 11.
    Stats* SelectedStats();
    static int UpgradePrice(int level);
    SceneObject* SelectedModel() const override;

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

  private:
    void Select(std::size_t modelIndex);
    /// Hands the model's renderers to the 3D frame it is shown in.
    void ShowInFrame(SceneObject* model);
    void StoreChoice();
    void Upgrade(int Stats::*level, const Ref<Text>& priceText);
    int StatIndex() const;
    PlayerChange* Hangar() const;
    UpgradeCoins* Coins() const;
    bool warnedNoCoins_ = false;
};

}  // namespace rs
