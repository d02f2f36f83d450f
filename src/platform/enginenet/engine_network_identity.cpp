/*
 * Settles whether this peer may move a networked object by comparing the object's owner with the
 * local connection id, and unregisters the object when it is destroyed.
 */
#include "platform/enginenet/engine_network_identity.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/enginenet/engine_network_manager.h"

namespace rs {

void EngineNetworkIdentity::Reflect(TypeBuilder<EngineNetworkIdentity>&) {}
RS_COMPONENT(EngineNetworkIdentity)

bool EngineNetworkIdentity::HasAuthority() const {
    // Objects the manager did not spawn have no manager_, so the world's instance answers.
    const EngineNetworkManager* manager = manager_ ? manager_ : world().Instance<EngineNetworkManager>();
    return manager && manager->localConnectionId() >= 0 && manager->localConnectionId() == ownerConnection_;
}

void EngineNetworkIdentity::OnDestroy() {
    if (manager_) manager_->Forget(*this);
}

}  // namespace rs
