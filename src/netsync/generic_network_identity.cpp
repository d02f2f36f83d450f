/*
 * Enters a networked object in the manager's lists, takes it out again on destruction, and settles
 * which peer's copy of an already existing object survives. Registration happens in Start and may
 * be repeated. In the id exchange the peer with network id 0 keeps, renames and announces its
 * object, while the others destroy theirs. Object names carry meaning here: static objects,
 * players and selectable elements are all matched by name.
 */
#include "netsync/generic_network_identity.h"

#include "economy/settings_keys.h"

#include <algorithm>

#include "netsync/generic_network_manager.h"
#include "netsync/network_synchroniser.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void GenericNetworkIdentity::Reflect(TypeBuilder<GenericNetworkIdentity>& t) {
    t.Field("player", &GenericNetworkIdentity::player)
        .Field("isLocalAuthority", &GenericNetworkIdentity::isLocalAuthority)
        .Field("originalName", &GenericNetworkIdentity::originalName)
        .Field("staticNetworkObject", &GenericNetworkIdentity::staticNetworkObject)
        .Method("ElementInUse", &GenericNetworkIdentity::ElementInUse);
}
RS_COMPONENT(GenericNetworkIdentity)

void GenericNetworkIdentity::Start() {
    RegisterObject();
}

void GenericNetworkIdentity::RegisterObject() {
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (!manager) {
        LogError("GenericNetworkIdentity on '" + gameObject().Path() +
                 "': no GenericNetworkManager in the scene");
        return;
    }
    auto& list = manager->networkIdentityList;
    // Makes a repeated call harmless; it also skips the static part below.
    if (std::any_of(list.begin(), list.end(), [&](const auto& r) { return r.get() == this; })) return;
    list.emplace_back(this);
    if (!staticNetworkObject) return;
    auto& statics = manager->staticObjectList;
    // Static names must be unique among the living objects. OnDestroy leaves entries in this list,
    // so a reference may be empty and is tested before use.
    const bool taken = std::any_of(statics.begin(), statics.end(), [&](const Ref<GenericNetworkIdentity>& r) {
        return r && r.get() != this && r->gameObject().name == gameObject().name;
    });
    // The refused object stays in `networkIdentityList`; only the static list goes without it.
    if (taken) {
        LogError("Static Network Object already exists : " + gameObject().name);
        return;
    }
    if (std::none_of(statics.begin(), statics.end(), [&](const auto& r) { return r.get() == this; })) {
        statics.emplace_back(this);
    }
}

void GenericNetworkIdentity::OnDestroy() {
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (!manager) return;
    // Synchronisers on this object or below it go first, then the identity (the static list keeps it).
    auto mine = [&](const Ref<NetworkSynchroniser>& s) {
        return !s || s->nIdentity == this || s->transform().IsChildOf(transform());
    };
    manager->objectTransformList.EraseIf(mine);
    manager->objectAnimatorList.EraseIf(mine);
    // Also sweeps out references that are already empty, as the filter for the synchronisers does.
    std::erase_if(manager->networkIdentityList, [&](const auto& r) { return !r || r.get() == this; });
}

void GenericNetworkIdentity::SyncNetworkIdsAcrossNetworkForExistingObjects() {
    if (player || staticNetworkObject || networkInstantiated) return;
    GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    if (!manager) return;
    SceneObject& object = gameObject();
    // Any id but 0 destroys the local copy, and that includes -1, the value IsLocalPlayer treats
    // as no id. Call this only once the id has been assigned.
    if (manager->playerNetworkId != 0) {
        LogInfo("Sync Destroyed on client : " + object.name);
        manager->DestroyIdentityObject(*this);
        return;
    }
    // Kept from the first run, so a second one replaces the instance number instead of appending
    // another: instance 3 and later 5 of "Tree" give "Tree", the separator and 5.
    if (originalName.empty()) originalName = object.name;
    const int instance = manager->NetworkInstanceNumber(object);
    object.name = originalName + kNetNameSeparator + std::to_string(instance);
    manager->NetworkNamesChanged();
    manager->SyncNetworkObject(originalName, std::to_string(instance), transform().position(),
                               transform().eulerAngles());
    LogInfo("Synced on server : " + object.name);
}

// Finds the object's index by comparing its name with the stored prefix plus a number, and stores
// that index. The upper bound is included: a stored length of 2 tries 0, 1 and 2. A name that
// matches none leaves the setting unchanged.
void GenericNetworkIdentity::ElementInUse() {
    StoredSettings& settings = world().settings();
    const std::string prefix = settings.Get(keys::PrefabInGamePrefix);
    const int last = settings.Get(keys::PrefabLen);
    for (int i = 0; i <= last; ++i) {
        if (gameObject().name == prefix + std::to_string(i)) settings.Set(keys::ElementInUse, i);
    }
}

// A player's object is recognised by being named after its network id in decimal, so id 2 matches
// "2". While the id is -1 no object qualifies, not even one named "-1".
bool GenericNetworkIdentity::IsLocalPlayer() const {
    const GenericNetworkManager* manager = world().Instance<GenericNetworkManager>();
    return manager && manager->playerNetworkId != -1 &&
           gameObject().name == std::to_string(manager->playerNetworkId);
}

}  // namespace rs
