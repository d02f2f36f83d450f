#include "transport/use_upnp.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/net/local_address.h"

namespace rs::DirectConnectionMatchmaking {

void UseUPnP::Reflect(TypeBuilder<UseUPnP>& t) {
    t.Field("port", &UseUPnP::port)
        .Field("randomizePort", &UseUPnP::randomizePort)
        .Field("enableUpnpMapping", &UseUPnP::enableUpnpMapping);
}
RS_COMPONENT(UseUPnP)

UseUPnP& UseUPnP::Instance(World& world) {
    if (UseUPnP* existing = world.Instance<UseUPnP>()) return *existing;
    world.log().Error("UseUPnP: no port component in the scene; one is made with the mapping required");
    SceneObject& object = world.CreateObject("UseUPnP");
    auto& made = object.AddComponent<UseUPnP>();
    made.enableUpnpMapping = true;
    made.port = 0;
    return made;
}

void UseUPnP::Awake() {
    if (UseUPnP* existing = world().Instance<UseUPnP>(); existing && existing != this) {
        world().Destroy(&gameObject());
        return;
    }
    world().SetInstance(this);
    world().DontDestroyOnLoad(gameObject());
}

void UseUPnP::Start() {
    if (world().Instance<UseUPnP>() == this) StartRoutine(ChoosePortAndMap());
}

void UseUPnP::OnDestroy() {
    world().ClearInstance(this);
}

void UseUPnP::RandomizePort() {
    port = world().random().Range(port, port + 21);  // the upper bound is one of the 21 ports
}

TimedRoutine UseUPnP::ChoosePortAndMap() {
    if (randomizePort) RandomizePort();
    if (!enableUpnpMapping) {
        LogInfo("Using port: " + std::to_string(port));
        co_return;
    }
    // Each wait checks at the end of every frame.
    deletingUpnp = true;
    DeleteMappings();
    while (deletingUpnp)
        co_await EndOfFrame{};
    checkingUpnp = true;
    while (checkingUpnp)
        co_await EndOfFrame{};
    LogInfo("Using port: " + std::to_string(port));
    AddUpnpMapping(port);
    while (settingUpUpnp)
        co_await EndOfFrame{};
}

void UseUPnP::AddUpnpMapping(int /*mappedPort*/) {
    upnpDeviceFound = false;
}

void UseUPnP::DeleteMappings(bool /*useThread*/) {
    LogInfo("Deleting UPnP mapping from device.");
}

void UseUPnP::FindUpnpPortToUse() {
    findingPort = true;
}

std::string UseUPnP::LocalIPAddress() {
    return LocalIPv4Address();
}

}  // namespace rs::DirectConnectionMatchmaking
