// What the hangar asks of a game mode without depending on it: the coin balance that pays for stat
// upgrades, kept by the tower-defence controller (`Gameplay.s_currCoins`, saved by the older auto-save).
// The controller registers itself with `world.SetInstance<UpgradeCoins>`.
#pragma once

namespace rs {

class UpgradeCoins {
  public:
    virtual ~UpgradeCoins() = default;
    virtual int UpgradeCoinBalance() const = 0;
    /// Takes `amount` (no more than the balance) from the balance.
    virtual void SpendUpgradeCoins(int amount) = 0;
};

}  // namespace rs
