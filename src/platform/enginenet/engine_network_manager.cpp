#include "platform/enginenet/engine_network_manager.h"

#include <enet/enet.h>

#include <mutex>

#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {
namespace {

constexpr std::size_t kChannels = 2;

void InitializeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { enet_initialize(); });
}

}  // namespace

void EngineNetworkManager::Reflect(TypeBuilder<EngineNetworkManager>& t) {
    t.Field("networkAddress", &EngineNetworkManager::networkAddress)
        .Field("networkPort", &EngineNetworkManager::networkPort)
        .Field("matchName", &EngineNetworkManager::matchName)
        .Field("maxConnections", &EngineNetworkManager::maxConnections);
}
RS_COMPONENT(EngineNetworkManager)

bool EngineNetworkManager::StartHost() {
    Stop();
    InitializeOnce();
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = static_cast<enet_uint16>(networkPort);
    host_ = enet_host_create(&address, static_cast<std::size_t>(maxConnections), kChannels, 0, 0);
    if (!host_) {
        world().log().Error("Network host could not listen on port " + std::to_string(networkPort) + ".");
        return false;
    }
    isServer_ = true;
    networkPort = static_cast<ENetHost*>(host_)->address.port;  // the chosen one when asked for port 0
    world().log().Info("Network host started on port " + std::to_string(networkPort) + ".");
    return true;
}

bool EngineNetworkManager::StartClient() {
    Stop();
    InitializeOnce();
    ENetAddress address{};
    if (enet_address_set_host_ip(&address, networkAddress.c_str()) != 0 || networkPort <= 0 ||
        networkPort > 65535) {
        world().log().Error("Network client cannot connect to " + networkAddress + ":" +
                            std::to_string(networkPort) + ".");
        return false;
    }
    address.port = static_cast<enet_uint16>(networkPort);
    auto* host = enet_host_create(nullptr, 1, kChannels, 0, 0);
    ENetPeer* peer = host ? enet_host_connect(host, &address, kChannels, 0) : nullptr;
    if (!peer) {
        if (host) enet_host_destroy(host);
        world().log().Error("Network client could not start.");
        return false;
    }
    host_ = host;
    serverPeer_ = peer;
    isServer_ = false;
    world().log().Info("Network client connecting to " + networkAddress + ":" + std::to_string(networkPort) +
                       ".");
    return true;
}

void EngineNetworkManager::StopHost() {
    if (IsHost()) Stop();
}

void EngineNetworkManager::StopClient() {
    if (host_ && !isServer_) Stop();
}

void EngineNetworkManager::Stop() {
    if (!host_) return;
    auto* host = static_cast<ENetHost*>(host_);
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        if (host->peers[i].state == ENET_PEER_STATE_CONNECTED) enet_peer_disconnect_now(&host->peers[i], 0);
    }
    enet_host_flush(host);
    enet_host_destroy(host);
    host_ = nullptr;
    serverPeer_ = nullptr;
    connected_ = false;
    connections_ = 0;
}

void EngineNetworkManager::Update() {
    auto* host = static_cast<ENetHost*>(host_);
    if (!host) return;
    ENetEvent event;
    while (host_ && enet_host_service(host, &event, 0) > 0) {
        switch (event.type) {
            case ENET_EVENT_TYPE_CONNECT:
                if (isServer_) {
                    ++connections_;
                    world().log().Info("Network client connected.");
                } else {
                    connected_ = true;
                    world().log().Info("Connected to the network host.");
                }
                break;
            case ENET_EVENT_TYPE_DISCONNECT:
                if (isServer_) {
                    --connections_;
                    world().log().Info("Network client disconnected.");
                } else {
                    world().log().Info(connected_ ? "Disconnected from the network host."
                                                  : "Could not connect to the network host.");
                    Stop();
                }
                break;
            case ENET_EVENT_TYPE_RECEIVE:
                enet_packet_destroy(event.packet);
                break;
            case ENET_EVENT_TYPE_NONE:
                break;
        }
    }
}

void EngineNetworkManager::OnDestroy() {
    Stop();
}

}  // namespace rs
