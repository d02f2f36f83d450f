// The port of the UDP mesh transport, and the state of an optional port mapping on the home router that
// must be active before the transport hosts or joins. The router steps talk to a router only when the
// setting `upnp.enable` is 'yes' (which also turns `enableUpnpMapping` on); the content has mapping off, and
// the component then only supplies the port. Mappings made here are removed when the game quits.
#pragma once

#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/timed_routine.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/http/http_client.h"
#include "transport/upnp_port_mapper.h"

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
    /// The match directory's base address, asked for this device's public address; a deployment setting.
    std::string sqlDatabaseUrl;

    // ---- mapping state (the component is kept across scene loads)
    bool deletingUpnp = false;
    bool checkingUpnp = false;
    bool settingUpUpnp = false;
    bool upnpDeviceFound = false;
    bool findingPort = false;
    int foundPort = 0;
    bool upnpMappingActive = false;
    std::string upnpDevicePublicIpAddress;

    bool SettingUpUpnp() const { return settingUpUpnp; }
    bool UpnpDeviceFound() const { return upnpDeviceFound; }
    bool FindingPort() const { return findingPort; }
    bool UpnpMappingActive() const { return upnpMappingActive; }
    bool Initialized() const { return true; }
    /// The router steps of the start routine are running (only with `upnp.enable` = yes).
    bool MappingInProgress() const { return mappingInProgress_; }

    /// This device's public address, cached once known: the router's external address when a mapping was
    /// made, else the match directory's answer (else the router's). "" until an answer has arrived; the
    /// first read sends the request.
    const std::string& UpnpDevicePublicIpAddress();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationQuit() override;
    void OnDestroy() override;

    void RandomizePort();
    /// Maps `mappedPort` on the router while `settingUpUpnp` is set.
    void AddUpnpMapping(int mappedPort);
    /// Removes this device's mappings on the router (the work runs on a worker thread), then clears
    /// `deletingUpnp`.
    void DeleteMappings();
    /// Sets `upnpDeviceFound` when a router answers, then clears `checkingUpnp`.
    void ProbeUpnpDevice();
    void FindUpnpPortToUse();
    /// The first IPv4 address of this device; "" when none.
    static std::string LocalIPAddress();

  private:
    TimedRoutine ChoosePortAndMap();
    TimedRoutine ReadPublicAddress();

    std::unique_ptr<UpnpPortMapper> mapper_;
    HttpClient http_;
    bool readingPublicAddress_ = false;
    bool mappingInProgress_ = false;
};

}  // namespace rs::DirectConnectionMatchmaking
