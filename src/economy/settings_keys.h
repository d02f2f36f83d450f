// Every stored-settings key of the game with its type and default: the one place the subsystems read key
// names and defaults from (header-only, target rs_settings_keys, so that reading a key costs no dependency).
#pragma once

#include <string_view>

#include "platform/core/setting_key.h"

namespace rs::keys {

// Coins, gifts and unlock timers.
inline constexpr IntSetting CurrentCoins{"CurrentCoins", 0};
/// Seconds counted by the gift timer; the default is the gift's full period (ready).
inline constexpr IntSetting CurrGiftTime{"CurrGiftTime", 43200};
/// Seconds counted by the video-coin timer; the default is its full period (ready).
inline constexpr IntSetting VideoCoinTime{"VideoCoinTime", 300};

// Hangar and menu.
inline constexpr IntSetting CurrPlayer{"currPlayer", 0};
inline constexpr IntSetting CurrMission{"currMission", 0};
/// 1 from the end of a completed mission until the main menu starts again.
inline constexpr IntSetting OpenMissions{"OpenMissions", 0};
/// "Easy", "Medium" or "Hard".
inline constexpr StringSetting Difficulty{"Difficulty", "Easy"};
inline constexpr IntSetting Rated{"Rated", 0};
inline constexpr IntSetting ForceXR{"ForceXR", 0};
inline constexpr IntSetting DebugOn{"DebugOn", 0};

// Picture settings of the flight controls.
inline constexpr IntSetting AoOn{"AoOn", 0};
inline constexpr FloatSetting Brightness{"Brightness", 0.0f};
inline constexpr FloatSetting Contrast{"Contrast", 0.0f};
/// The game's sound volume, 0 ... 1.
inline constexpr FloatSetting Volume{"Volume", 1.0f};
/// 1 when the window fills the screen; read only when present, so that --fullscreen holds until it is set.
inline constexpr IntSetting Fullscreen{"Fullscreen", 0};

// Camera and yaw estimation: read only when present, so their defaults are never used on their own.
inline constexpr IntSetting AccelerometerTracking{"AccelerometerTracking", 0};
inline constexpr FloatSetting Resolution{"resolution", 0.0f};
inline constexpr FloatSetting YawSpeed{"yawspeed", 0.0f};
inline constexpr FloatSetting SensorSens{"sensorsens", 0.0f};

// Duels and networking.
/// Followed by a player's identity name: that player's robot health in the combat duel.
inline constexpr FloatSetting MatchBCurrHealthPlayerPrefix{"MatchB_CurrHealth_Player_", 100.0f};
inline constexpr IntSetting SelectedMatchID{"SelectedMatchID", 0};
/// "null", "LanHost", "LanClient" or "Internet".
inline constexpr StringSetting RematchType{"RematchType", "null"};
inline constexpr StringSetting ConnectToIPLan{"ConnectToIPLan", ""};
/// The last login name typed in the Internet lobby (its password is kept in the secure store).
inline constexpr StringSetting BackendUserName{"BackendUserName", ""};
inline constexpr IntSetting MyPlayerPos{"myPlayerPos", 0};
inline constexpr IntSetting PrefabLen{"prefabLen", 0};
/// Followed by an index.
inline constexpr StringSetting PrefabInGamePrefix{"prefabInGame", ""};
inline constexpr IntSetting ElementInUse{"ElementInUse", 0};

}  // namespace rs::keys
