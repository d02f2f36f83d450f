/*
 * Connects a matchmaking screen's buttons and list to the MatchmakingManager. ListMatches empties
 * the container and hands the manager AddEntry as its result callback; the manager then calls it
 * once for each match, and also with both result records empty when the directory lists nothing.
 * AddEntry takes no arguments: it reads whichever of the manager's two latest records is set and
 * builds one row with a join button. Those records change with the next result, so each button's
 * listener carries its own copy of what it needs.
 */
#include "transport/example.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/button.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "transport/matchmaking_manager.h"

namespace rs::DirectConnectionMatchmaking {

void Example::Reflect(TypeBuilder<Example>& t) {
    t.Field("serverListParent", &Example::serverListParent)
        .Field("serverListPrefab", &Example::serverListPrefab)
        .Field("noResultPrefab", &Example::noResultPrefab)
        .Method("CreateMatch", &Example::CreateMatch)
        .Method("AutoJoin", &Example::AutoJoin)
        .Method("ListMatches", &Example::ListMatches)
        .Method("Leave", &Example::Leave);
}
RS_COMPONENT(Example)

void Example::CreateMatch() {
    MatchmakingManager::Instance(world()).CreateMatch("TestMatch", kMaxPlayers);
}

void Example::AutoJoin() {
    MatchmakingManager::Instance(world()).AutoJoinMatch();
}

void Example::ListMatches() {
    // Without a container the request below still goes out, but AddEntry then returns before it
    // builds anything.
    if (serverListParent) {
        Transform& list = serverListParent->transform();
        for (int i = 0; i < list.childCount(); ++i)
            world().Destroy(&list.GetChild(i)->gameObject());
    }
    MatchmakingManager& manager = MatchmakingManager::Instance(world());
    manager.UpnpDevicePublicIpAddress();  // read early: the join buttons compare with it
    manager.RequestListedMatches([this] { AddEntry(); });
}

void Example::Leave() {
    MatchmakingManager& manager = MatchmakingManager::Instance(world());
    // Stays null without a network manager object or component, and Leave then does nothing.
    EngineNetworkManager* network =
        manager.networkManager ? manager.networkManager->GetComponent<EngineNetworkManager>() : nullptr;
    if (network && network->IsHost()) {
        // The name is filled in once the directory has accepted a listing, so an empty one means
        // there is nothing to unlist.
        if (!manager.HostMatchName().empty())
            manager.UnlistCurrentMatch();  // a relay match closes with its host
        network->StopHost();
    } else if (network) {
        network->StopClient();
    }
}

void Example::AddEntry() {
    if (!serverListParent) return;
    Transform& list = serverListParent->transform();
    SceneObject* entry = world().Instantiate(serverListPrefab.name, &list);
    if (!entry) return;
    MatchmakingManager& manager = MatchmakingManager::Instance(world());
    const std::optional<DirectConnectionMatchInfo>& info = manager.LatestDirectConnectionMatchInfo();
    const std::optional<RelayMatchSnapshot>& relayInfo = manager.LatestRelayMatchInfo();
    // Both records empty is how the manager reports an empty directory, so the row made above is
    // not needed.
    if (!info && !relayInfo) {
        world().Destroy(entry);
        if (list.childCount() == 1 && !noResultPrefab.empty())
            noResultEntry_ = world().Instantiate(noResultPrefab.name, &list);
        return;
    }
    // The directory's answer may come first with nothing while the relay service still lists matches.
    if (noResultEntry_) {
        // Detaching first takes the placeholder out of childCount, which the row position below is
        // computed from.
        noResultEntry_->transform().SetParent(nullptr);
        world().Destroy(noResultEntry_.get());
        noResultEntry_ = nullptr;
    }
    // The new row is already counted, hence the minus one: the first row keeps the prefab's
    // position, and the third, with height 30, gets 2 * 30 * 1.1 = 66 added to y.
    if (auto* rect = entry->GetComponent<RectTransform>())  // entries stack downwards in list order
        rect->anchoredPosition.y += static_cast<float>(list.childCount() - 1) * rect->sizeDelta.y * 1.1f;
    Transform* label = entry->transform().childCount() > 0 ? entry->transform().GetChild(0) : nullptr;
    Text* text = label ? label->gameObject().GetComponent<Text>() : nullptr;
    Button* button = entry->GetComponent<Button>();
    if (!info) {
        if (text)
            text->text = "Join " + relayInfo->name + " " + std::to_string(relayInfo->currentSize) + "/" +
                         std::to_string(relayInfo->maxSize);
        const std::uint64_t networkId = relayInfo->networkId;
        if (button)
            button->onClick.AddListener(
                [this, networkId] { MatchmakingManager::Instance(world()).JoinRelayMatch(networkId); }, this);
        return;
    }
    if (text)
        text->text = "Join " + info->name + " " + std::to_string(info->playerCount) + "/" +
                     std::to_string(info->maxPlayerCount);
    if (button) {
        // Copied because info refers to the manager's record, which later results overwrite before
        // the button is pressed.
        const DirectConnectionMatchInfo match = *info;
        button->onClick.AddListener(
            [this, match] {
                MatchmakingManager& m = MatchmakingManager::Instance(world());
                // Compared when the button is pressed, with the address the manager holds by then.
                // Behind the same public address the host is reached at its local one.
                const bool sameNetwork = match.publicIpAddress == m.UpnpDevicePublicIpAddress();
                m.JoinDirectConnectionMatch(sameNetwork ? match.localIpAddress : match.publicIpAddress,
                                            match.port);
            },
            this);
    }
}

void Example::OnDestroy() {
    // Looked up through the world because MatchmakingManager::Instance would create a manager
    // during teardown if none existed.
    MatchmakingManager* manager = world().Instance<MatchmakingManager>();
    if (manager && manager->UpnpMappingActive()) manager->DeleteMappings();
}

}  // namespace rs::DirectConnectionMatchmaking
