/*
 * Registers the members of a match type, and the component's list of match types, with the
 * builders, pairing each name with a member pointer. A member added to either type needs its own
 * Field call to be registered.
 */
#include "netsync/match_info.h"

#include "platform/core/type_builder.h"

namespace rs {

void MatchData::Reflect(RecordBuilder<MatchData>& r) {
    r.Field("playerPrefab", &MatchData::playerPrefab)
        .Field("matchObjectHolder", &MatchData::matchObjectHolder)
        .Field("matchUI", &MatchData::matchUI)
        .Field("spawnPointsHolder", &MatchData::spawnPointsHolder)
        .Field("matchMaxTime", &MatchData::matchMaxTime)
        .Field("maxNumberOfPlayers", &MatchData::maxNumberOfPlayers)
        .Field("matchShortCodeOrGameKey", &MatchData::matchShortCodeOrGameKey)
        .Field("dropInOut", &MatchData::dropInOut);
}

void MatchInfo::Reflect(TypeBuilder<MatchInfo>& t) {
    t.Field("matchData", &MatchInfo::matchData);
}
RS_COMPONENT(MatchInfo)

}  // namespace rs
