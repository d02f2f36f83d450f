// The port of the UDP mesh transport, and the state of an optional port mapping on the home router that
// must be active before the transport hosts or joins. The router steps map nothing here: a deployment runs
// with `enableUpnpMapping` off, and the component then only supplies the port.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/timed_routine.h"
#include "platform/core/type_builder_fwd.h"

namespace rs::DirectConnectionMatchmaking {

class UseUPnP : public Component {
  public:
    static void Reflect(TypeBuilder<UseUPnP>& t);

    /// The one component of the world; when there is none, an error is logged and one is made with the
    /// mapping required and port 0 (so the transport refuses to start).
    static UseUPnP& Instance(World& world);

    // ---- designer fields
    int port = 0;
    /// Moves `port` to a random one in [port, port + 20] when the component starts.
    bool randomizePort = false;
    /// A router mapping of `port` must be active before the transport hosts or joins.
    bool enableUpnpMapping = true;

    // ---- mapping state (the component is kept across scene loads)
    bool deletingUpnp = false;
    bool checkingUpnp = false;
    bool settingUpUpnp = false;
    bool upnpDeviceFound = false;
    bool findingPort = false;
    int foundPort = 0;
    bool upnpMappingActive = false;

    bool SettingUpUpnp() const { return settingUpUpnp; }
    bool UpnpDeviceFound() const { return upnpDeviceFound; }
    bool FindingPort() const { return findingPort; }
    bool UpnpMappingActive() const { return upnpMappingActive; }
    bool Initialized() const { return true; }

    void Awake() override;
    void Start() override;
    void OnDestroy() override;

    void RandomizePort();
    /// The router steps of the sequence; none of them talks to a router here.
    void AddUpnpMapping(int mappedPort);
    void DeleteMappings(bool useThread = false);
    void FindUpnpPortToUse();
    /// The first IPv4 address of this device; "" when none.
    static std::string LocalIPAddress();

  private:
    TimedRoutine ChoosePortAndMap();
};

}  // namespace rs::DirectConnectionMatchmaking
