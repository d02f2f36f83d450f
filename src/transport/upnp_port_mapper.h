// The router steps behind the port components (`UseUPnP`, `MatchmakingManager`): remove this device's
// earlier mappings, probe for the router, map a port, and remove what was mapped when the game quits. Each
// step waits for the router at most `upnp.timeout-ms` and logs how it ended. Nothing talks to a router
// unless the setting `upnp.enable` is 'yes'.
#pragma once

#include <memory>
#include <string>

#include "platform/core/timed_routine.h"
#include "platform/upnp/upnp_client.h"

namespace rs {

class World;

namespace DirectConnectionMatchmaking {

class UpnpPortMapper {
  public:
    explicit UpnpPortMapper(World& world);

    /// The setting `upnp.enable` is 'yes'.
    bool Enabled() const;

    /// Removes this device's mappings on the router, then clears `deleting`.
    TimedRoutine RemoveEarlierMappings(bool& deleting);
    /// Sets `deviceFound` when a router answers, then clears `checking`.
    TimedRoutine Probe(bool& checking, bool& deviceFound);
    /// Maps UDP `port` while `settingUp` is set: `deviceFound` tells whether a router answered,
    /// `mappingActive` whether the mapping stands, and the router's external address goes to
    /// `publicAddress`. Clears `settingUp` at the end.
    TimedRoutine Map(int port, bool& settingUp, bool& deviceFound, bool& mappingActive,
                     std::string& publicAddress);
    /// Asks the router for its external address; `publicAddress` is set when it answers.
    TimedRoutine ReadExternalAddress(std::string& publicAddress);
    /// Blocking and bounded (quitting): removes the mappings made here. True when none is left.
    bool RemoveMadeMappings();

  private:
    UpnpClient& Client();
    int TimeoutMs() const;

    World& world_;
    std::unique_ptr<UpnpClient> client_;
};

}  // namespace DirectConnectionMatchmaking
}  // namespace rs
