/*
 * Counts containers that enter the trigger, with separate rules for a single-player mission and a
 * duel. In a mission the count goes up and down with the containers inside, and reaching the
 * target completes it. In a duel it is a score: ScoreDelivery marks the container, reports it to
 * the opponent, removes it and spawns a replacement, while RPC_UpdateOpponentScore checks and
 * counts the opponent's reports. The session's matchEnded flag stops further scoring here, and
 * ShowResult compares the two counts. AcceptActingPlayer and RefuseMessage also serve the messages
 * that Container receives.
 */
#include "modes/missions/container_box.h"

#include "arstage/duel_state.h"
#include "modes/missions/arrow.h"
#include "modes/missions/container.h"
#include "modes/missions/gameplay_b.h"
#include "netsync/generic_network_identity.h"
#include "netsync/generic_network_manager.h"
#include "netsync/net_message.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/ui/text.h"

namespace rs {

namespace {

// Outside text quoted in a log line is cut to this length.
constexpr std::size_t kQuotedTextLimit = 64;

// Keeps a message's text from flooding the log: 70 characters come out as the first 64 followed by
// "...", all within the quotes.
std::string Quote(std::string_view text) {
    if (text.size() > kQuotedTextLimit) return "'" + std::string(text.substr(0, kQuotedTextLimit)) + "...'";
    return "'" + std::string(text) + "'";
}

// The spawn spots of the duel, a 3 x 3 grid without its middle far point (0, 0.1, 0.5).
constexpr Vector3 kSpawnSpots[] = {{-0.5f, 0.1f, 0.5f}, {0.5f, 0.1f, 0.5f}, {-0.5f, 0.1f, 0.0f},
                                   {0.0f, 0.1f, 0.0f},  {0.5f, 0.1f, 0.0f}, {-0.5f, 0.1f, -0.5f},
                                   {0.0f, 0.1f, -0.5f}, {0.5f, 0.1f, -0.5f}};

// One constant for registering, sending and logging, so that the name the peers exchange cannot
// drift apart.
constexpr const char* kUpdateOpponentScore = "RPC_UpdateOpponentScore";

}  // namespace

void ContainerBox::Reflect(TypeBuilder<ContainerBox>& t) {
    t.Field("currContainerCount", &ContainerBox::currContainerCount)
        .Field("targetContainerCount", &ContainerBox::targetContainerCount)
        .Field("missionText", &ContainerBox::missionText)
        .Field("playerScoreText", &ContainerBox::playerScoreText)
        .Field("enemyScoreText", &ContainerBox::enemyScoreText)
        .Field("enemyContainerCount", &ContainerBox::enemyContainerCount)
        .Field("containerPrefab", &ContainerBox::containerPrefab)
        .Field("enemyContainerPrefab", &ContainerBox::enemyContainerPrefab)
        .Field("containerParent", &ContainerBox::containerParent)
        .Method("OnMatchStarted", &ContainerBox::OnMatchStarted)
        .Method("SpawnContainer", &ContainerBox::SpawnContainer)
        .Method("EndMatch", &ContainerBox::EndMatch)
        .Remote(kUpdateOpponentScore, &ContainerBox::RPC_UpdateOpponentScore);
}
RS_COMPONENT(ContainerBox)

bool ContainerBox::Duel() const {
    return DuelState::Read(world()).multiplayer;
}

void ContainerBox::Awake() {
    // The spots are copied into a member, which SpawnContainer draws from.
    randPosList.assign(std::begin(kSpawnSpots), std::end(kSpawnSpots));
}

void ContainerBox::OnEnable() {
    // A duel that has ended keeps its score while its props are hidden and shown again.
    const GenericNetworkManager* session = Duel() ? world().Instance<GenericNetworkManager>() : nullptr;
    if (session && session->matchEndPanel && session->matchEndPanel->ActiveInHierarchy()) return;
    currContainerCount = 0;
}

void ContainerBox::Update() {
    if (!Duel()) return;
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    // Only a timed match that has begun ends by its clock; an untimed one runs until the players leave.
    if (!session || session->matchEnded || !session->matchStarted || session->matchMaxTime <= 0 ||
        session->matchCurrTimeLeft > 0) {
        return;
    }
    // EndMatch sets matchEnded, which the test above checks, so the clock ends a match once and
    // not on every later frame.
    EndMatch();
}

void ContainerBox::OnTriggerEnter(Collider& other) {
    if (Duel()) {
        // Only the owner scores its container; the copies of the opponent's are left to the opponent.
        // After this device's end nothing more of its own counts: the outcome shown is final.
        Container* container = other.gameObject().GetComponentInParent<Container>();
        const GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
        // Delivered() guards against a second count when another collider of the same container
        // enters, or when it enters again before its removal.
        if (other.gameObject().CompareTag("Container") && container && container->OwnedHere() &&
            !container->Delivered() && !(session && session->matchEnded)) {
            ScoreDelivery(*container);
        }
        // Leaves before the mission rules below, which would count the opponent's copies as well.
        return;
    }
    if (other.gameObject().CompareTag("Container")) {
        ++currContainerCount;
        if (Arrow* marker = other.gameObject().GetComponentInChildren<Arrow>(true)) marker->HideArrow();
    }
    // With a target of 3, the third container to be inside at the same time completes the mission;
    // one that leaves beforehand lowers the count again.
    if (currContainerCount >= targetContainerCount) GameplayB::CompleteMission(world(), missionText.get());
}

void ContainerBox::OnTriggerExit(Collider& other) {
    // A duel's count is a score: a delivered container is gone, and nothing leaves the score again.
    if (Duel()) return;
    // OnEnable resets the count even if containers are still inside, so one of them leaving must
    // not take it below zero.
    if (other.gameObject().CompareTag("Container") && currContainerCount > 0) --currContainerCount;
}

void ContainerBox::ScoreDelivery(Container& container) {
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    // Marked before anything else, so that further trigger events for this container are ignored
    // while it is being removed.
    container.MarkDelivered();
    ++currContainerCount;
    // Copied, not referenced, because the name is still needed after the object has been sent for
    // destruction.
    const std::string name = container.gameObject().name;
    if (container.arrow) container.arrow->HideArrow();
    ShowPlayerScore();
    if (!session) {
        LogError("ContainerBox: the duel scene has no GenericNetworkManager to report the delivery");
        return;
    }
    // The report goes out before the removal, so that the opponent still knows the container it names.
    session->SendRPCArgsSimple(gameObject().name, "ContainerBox", kUpdateOpponentScore,
                               {std::to_string(session->playerNetworkId), name}, false);
    session->SendNetworkDestroyObject(name);
    // The replacement is of the same kind as the delivered container: a name containing "Enemy"
    // asks for "enemy", any other for "player".
    SpawnContainer(name.find("Enemy") != std::string::npos ? "enemy" : "player");
}

void ContainerBox::ShowPlayerScore() {
    if (playerScoreText) playerScoreText->text = "YOU               : " + std::to_string(currContainerCount);
}

void ContainerBox::OnMatchStarted() {
    // The text "null" is neither "player" nor "enemy", so SpawnContainer chooses the kind by this
    // device's player id.
    SpawnContainer("null");
}

// Spawns one container at a random spot and makes this peer its owner. A name of "player" or
// "enemy" fixes the kind; with any other, player 0 gets containerPrefab and the rest get
// enemyContainerPrefab.
void ContainerBox::SpawnContainer(const std::string& name) {
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session) {
        LogError("ContainerBox: the duel scene has no GenericNetworkManager to spawn containers");
        return;
    }
    if (randPosList.empty()) {
        LogError("ContainerBox: no spawn spots for containers");
        return;
    }
    // The eight spots have indices 0 to 7, so this relies on the integer Range leaving out its
    // upper bound.
    const Vector3 spot = randPosList[static_cast<std::size_t>(
        world().random().Range(0, static_cast<int>(randPosList.size())))];
    const Vector3 angles(0.0f, world().random().Range(0.0f, 360.0f), 0.0f);
    const bool host = name == "player" || (name != "enemy" && session->playerNetworkId == 0);
    const TemplateRef& prefab = host ? containerPrefab : enemyContainerPrefab;
    if (prefab.empty()) {
        LogError(std::string("ContainerBox: no ") + (host ? "containerPrefab" : "enemyContainerPrefab") +
                 " to spawn");
        return;
    }
    // The spot is sent as it is: every peer puts the container under its own container parent there.
    SceneObject* spawned = session->SendNetworkSpawnObject(prefab.name, spot, angles);
    // Without a spawned object there is nothing to set up, and this duel gets no container from
    // the call.
    if (!spawned) return;
    spawned->transform().SetParent(containerParent.get(), false);
    // The container needs its parent here because a drop in the duel reads it to know where to go.
    if (Container* container = spawned->GetComponent<Container>())
        container->containerParent = containerParent;
    // This is what makes OwnedHere() true on this device. Without it the container would behave as
    // a copy: kept kinematic, closed to pick-up and not scored.
    if (auto* identity = spawned->GetComponentInChildren<GenericNetworkIdentity>(true))
        identity->isLocalAuthority = true;
    // Applied again after the change of parent, as a local pose, so that it agrees with the
    // numbers sent to the other peers.
    spawned->transform().SetLocalPosition(spot);
    spawned->transform().SetLocalEulerAngles(angles);
}

void ContainerBox::EndMatch() {
    GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session) return;
    // Set before the result is written, so that from here on own deliveries no longer count, while
    // a late report from the opponent refreshes the label.
    session->matchEnded = true;
    ShowResult();
}

// Writes the label without activating the panel. It can run more than once for a match, each time
// from the current counts.
void ContainerBox::ShowResult() {
    const GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    if (!session) return;
    const char* result = currContainerCount > enemyContainerCount   ? "You've WON!"
                         : currContainerCount < enemyContainerCount ? "You've LOST!"
                                                                    : "Match Draw!";
    Text* label =
        session->matchEndPanel ? session->matchEndPanel->GetComponentInChildren<Text>(true) : nullptr;
    if (!label) {
        LogError(std::string("ContainerBox: no end panel label to show \"") + result + "\"");
        return;
    }
    label->text = result;
}

// The checks run from the sender to the container, and a failed one returns before any state
// changes. The count goes up only for a known container that belongs to the scorer and has not
// been counted yet.
void ContainerBox::RPC_UpdateOpponentScore(const StringArray& args) {
    int scorer = -1;
    if (!AcceptActingPlayer(args, kUpdateOpponentScore, scorer)) return;
    // May be read because AcceptActingPlayer has already accepted args[0] as a player id.
    const std::string& sender = args[0];
    if (args.size() < 2) {
        RefuseMessage(sender, kUpdateOpponentScore, "it names no container");
        return;
    }
    const GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    GenericNetworkIdentity* identity = session ? session->FindIdentity(args[1]) : nullptr;
    Container* container = identity ? identity->gameObject().GetComponent<Container>() : nullptr;
    if (!container) {
        RefuseMessage(sender, kUpdateOpponentScore, "there is no container " + Quote(args[1]));
        return;
    }
    // Ties the report to the scorer's own cargo: player 1 cannot score with a container assigned
    // to player 2, nor with one this device owns.
    if (container->OwnedHere() || container->transportPlayerNetworkID != scorer) {
        RefuseMessage(sender, kUpdateOpponentScore,
                      "container " + Quote(args[1]) + " is not player " + std::to_string(scorer) + "'s");
        return;
    }
    if (container->Delivered()) {
        RefuseMessage(sender, kUpdateOpponentScore, "container " + Quote(args[1]) + " was counted already");
        return;
    }
    // Makes a repeated report for the same container fail the test above, so that it adds one
    // point at most.
    container->MarkDelivered();
    ++enemyContainerCount;
    if (enemyScoreText) enemyScoreText->text = "OPPONENT : " + std::to_string(enemyContainerCount);
    // A report may arrive after this device's clock has run out. At 3 to 3 the label reads "Match
    // Draw!"; one more opponent delivery turns it into "You've LOST!". The session cannot be null
    // here, since the container was found through it.
    if (session->matchEnded) ShowResult();
}

// Accepts a message whose first argument is the id of another player in the session. Callers may
// use outPlayer only when the result is true, as some refusals come after it has been written.
bool ContainerBox::AcceptActingPlayer(const StringArray& args, std::string_view method, int& outPlayer) {
    // An empty argument list is treated as an empty sender, so that args[0] is not read out of
    // range.
    const std::string sender = args.empty() ? std::string() : args[0];
    if (!ParseInt(sender, outPlayer)) {
        RefuseMessage(sender, method, "the player " + Quote(sender) + " is not a number");
        return false;
    }
    const GenericNetworkManager* session = world().Instance<GenericNetworkManager>();
    const GenericNetworkIdentity* player =
        session ? session->FindIdentity(std::to_string(outPlayer)) : nullptr;
    // Finding an object with that name is not enough; its identity must also be marked as a
    // player.
    if (!player || !player->player) {
        RefuseMessage(sender, method, "there is no player " + std::to_string(outPlayer) + " in the session");
        return false;
    }
    // This device's own actions are applied locally, so a message in its name is refused. The
    // session is known to exist, because the player was found through it.
    if (outPlayer == session->playerNetworkId) {
        RefuseMessage(sender, method, "player " + std::to_string(outPlayer) + " is this device");
        return false;
    }
    return true;
}

// Only logs; the caller must still return. Each sender gets a single line, whatever later refusals
// are about, and once kMaxLoggedSenders have been recorded nobody new is logged, which bounds both
// the log and the set.
void ContainerBox::RefuseMessage(std::string_view sender, std::string_view method, std::string_view why) {
    // The key is cut before it is stored, so long sender texts that share their first 64
    // characters count as one sender.
    const std::string_view key = sender.substr(0, kQuotedTextLimit);
    if (loggedSenders_.contains(key) || loggedSenders_.size() >= kMaxLoggedSenders) return;
    loggedSenders_.emplace(key);
    LogError("Ignored " + std::string(method) + " from player " + Quote(sender) + ": " + std::string(why));
}

}  // namespace rs
