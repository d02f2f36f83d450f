// The goal box of the container missions: counts the containers inside its trigger volume and completes
// the mission once it holds `targetContainerCount` of them.
//
// In the container duel (a multiplayer scene) it is the duel itself: when the match starts each peer
// spawns one container of its own kind at a random spot; a container this peer owns that enters the box
// scores a point here, is removed on every peer and replaced, and the opponent hears of it through
// "RPC_UpdateOpponentScore"; when the session's clock runs out each peer compares the two scores.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/method_arg.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/core/vector3.h"

namespace rs {

class Container;
class GenericNetworkManager;
class Text;

class ContainerBox : public Component {
  public:
    static void Reflect(TypeBuilder<ContainerBox>& t);

    /// Senders whose refused duel messages are each logged once; past this many, refusals go unlogged.
    static constexpr std::size_t kMaxLoggedSenders = 16;

    /// Containers inside now (missions) or this peer's score (duel); reset to 0 when the box is enabled.
    int currContainerCount = 0;
    int targetContainerCount = 3;
    /// Shows the completion message.
    Ref<Text> missionText;

    // Container duel.
    Ref<Text> playerScoreText;
    Ref<Text> enemyScoreText;
    /// The opponent's score, as its deliveries are reported.
    int enemyContainerCount = 0;
    /// The host's kind of container, and the other player's (its name contains "Enemy").
    TemplateRef containerPrefab;
    TemplateRef enemyContainerPrefab;
    /// Where the duel's containers live.
    Ref<Transform> containerParent;
    /// The spawn spots, local to `containerParent`; filled when the box is created.
    std::vector<Vector3> randPosList;

    /// The match countdown's end: each peer spawns one container of its own kind.
    void OnMatchStarted();
    /// Spawns a container on every peer at a random spot: "player" the host's kind, "enemy" the other
    /// player's, anything else this peer's own kind.
    void SpawnContainer(const std::string& name);
    /// Ends the match here and writes the outcome into the end panel; no later delivery of this device's
    /// counts.
    void EndMatch();
    /// The opponent delivered one of its containers. Arguments: the deliverer's player id and the
    /// container's name. Arriving after the end here (the opponent's clock still ran), it still counts and
    /// the outcome is written again, so that it always matches the scores shown.
    void RPC_UpdateOpponentScore(const StringArray& args);

    /// Reads the acting player of a duel message (its first argument): a number naming a player of the
    /// session other than this device. False (logged once per sender) otherwise.
    bool AcceptActingPlayer(const StringArray& args, std::string_view method, int& outPlayer);
    /// A duel message that is ignored: logged once per sender, never acted on.
    void RefuseMessage(std::string_view sender, std::string_view method, std::string_view why);

    void Awake() override;
    void OnEnable() override;
    void Update() override;
    void OnTriggerEnter(Collider& other) override;
    void OnTriggerExit(Collider& other) override;

  private:
    bool Duel() const;
    void ScoreDelivery(Container& container);
    void ShowPlayerScore();
    void ShowResult();

    std::set<std::string, std::less<>> loggedSenders_;
};

}  // namespace rs
