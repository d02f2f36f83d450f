// The match types a duel scene offers, as the designer lists them: match selection picks one by index
// (`selectedMatchID`) and the session manager applies it (`SetMatchInfo`).
#pragma once

#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

/// One match type.
struct MatchData {
    /// The player object spawned for every player of this match type.
    TemplateRef playerPrefab;
    /// Parent of the type's props; active only while the type is selected; players are put under it.
    Ref<SceneObject> matchObjectHolder;
    /// The type's screen; active only while the type is selected.
    Ref<SceneObject> matchUI;
    /// Its direct children, in child order, are the spawn points: spawn point k serves player id k.
    Ref<SceneObject> spawnPointsHolder;
    /// Match length in seconds; 0 or less: no time limit.
    float matchMaxTime = 0;
    /// Players needed to start; also the UDP mesh host's connection limit.
    int maxNumberOfPlayers = 2;
    /// The backend's match short code and the UDP mesh connection key.
    std::string matchShortCodeOrGameKey;
    /// Players may join and leave a running match.
    bool dropInOut = false;

    static void Reflect(RecordBuilder<MatchData>& r);
};

class MatchInfo : public Component {
  public:
    static void Reflect(TypeBuilder<MatchInfo>& t);

    std::vector<MatchData> matchData;
};

}  // namespace rs
