/*
 * Keeps one port component per world and takes its port through the router steps in a fixed order.
 * Awake settles which component is the registered one, and Start launches a routine that picks the
 * port and, when mapping is wanted, removes old mappings, probes for the router and maps the port.
 * The steps run as routines of their own and report back through the public flags, which the start
 * routine checks frame by frame. The public address is fetched separately, on the first read that
 * finds it empty.
 */
#include "transport/use_upnp.h"

#include "platform/config/service_settings.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/net/local_address.h"

namespace rs::DirectConnectionMatchmaking {

void UseUPnP::Reflect(TypeBuilder<UseUPnP>& t) {
    t.Field("port", &UseUPnP::port)
        .Field("randomizePort", &UseUPnP::randomizePort)
        .Field("enableUpnpMapping", &UseUPnP::enableUpnpMapping)
        .Field("sqlDatabaseUrl", &UseUPnP::sqlDatabaseUrl);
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
    // A second component destroys its whole object and returns before `mapper_` is made, which is
    // why the other methods check that pointer for null.
    if (UseUPnP* existing = world().Instance<UseUPnP>(); existing && existing != this) {
        world().Destroy(&gameObject());
        return;
    }
    world().SetInstance(this);
    world().DontDestroyOnLoad(gameObject());
    mapper_ = std::make_unique<UpnpPortMapper>(world());
    // The setting can only turn mapping on; a scene that already asks for it keeps asking when the
    // setting is off.
    if (mapper_->Enabled()) enableUpnpMapping = true;
    if (sqlDatabaseUrl.empty()) sqlDatabaseUrl = world().services().Text("directory.url");
}

void UseUPnP::Start() {
    // Only the registered component starts the routine, so a duplicate never chooses or maps a
    // port.
    if (world().Instance<UseUPnP>() == this) StartRoutine(ChoosePortAndMap());
}

void UseUPnP::Update() {
    http_.Poll();
}

void UseUPnP::OnApplicationQuit() {
    if (mapper_) mapper_->RemoveMadeMappings();
}

void UseUPnP::OnDestroy() {
    if (mapper_) mapper_->RemoveMadeMappings();
    world().ClearInstance(this);
}

void UseUPnP::RandomizePort() {
    port = world().random().Range(port, port + 21);  // the upper bound is one of the 21 ports
}

TimedRoutine UseUPnP::ChoosePortAndMap() {
    // Comes before everything else so that the port logged and mapped is the final one; it applies
    // with mapping off as well.
    if (randomizePort) RandomizePort();
    if (!enableUpnpMapping) {
        LogInfo("Using port: " + std::to_string(port));
        co_return;
    }
    // Each wait checks at the end of every frame.
    mappingInProgress_ = mapper_ && mapper_->Enabled();
    deletingUpnp = true;
    DeleteMappings();
    while (deletingUpnp)
        co_await EndOfFrame{};
    ProbeUpnpDevice();
    while (checkingUpnp)
        co_await EndOfFrame{};
    LogInfo("Using port: " + std::to_string(port));
    AddUpnpMapping(port);
    while (settingUpUpnp)
        co_await EndOfFrame{};
    mappingInProgress_ = false;
}

void UseUPnP::AddUpnpMapping(int mappedPort) {
    // Drops the earlier probe's result, so the flag reflects this attempt alone.
    upnpDeviceFound = false;
    if (!mapper_ || !mapper_->Enabled()) return;
    // Raised before the routine starts, because the routine clears it at its end; raising it
    // afterwards could undo that and leave the waiting loop stuck.
    settingUpUpnp = true;
    StartRoutine(mapper_->Map(mappedPort, settingUpUpnp, upnpDeviceFound, upnpMappingActive,
                              upnpDevicePublicIpAddress));
}

void UseUPnP::DeleteMappings() {
    LogInfo("Deleting UPnP mapping from device.");
    if (!mapper_ || !mapper_->Enabled()) {
        world().log().Error("UPnP: upnp.enable is not 'yes'; no router is asked and no port is mapped");
        return;
    }
    deletingUpnp = true;
    StartRoutine(mapper_->RemoveEarlierMappings(deletingUpnp));
}

void UseUPnP::ProbeUpnpDevice() {
    checkingUpnp = true;
    if (mapper_ && mapper_->Enabled()) StartRoutine(mapper_->Probe(checkingUpnp, upnpDeviceFound));
}

const std::string& UseUPnP::UpnpDevicePublicIpAddress() {
    // The flag keeps repeated reads from sending a request each while one is out. It drops again
    // when the attempt ends, so a read after a failure tries once more.
    if (upnpDevicePublicIpAddress.empty() && !readingPublicAddress_) StartRoutine(ReadPublicAddress());
    return upnpDevicePublicIpAddress;
}

TimedRoutine UseUPnP::ReadPublicAddress() {
    readingPublicAddress_ = true;
    if (!sqlDatabaseUrl.empty()) {
        // No separator is added, so the configured address must already end with one, such as "?".
        auto request = http_.Get(sqlDatabaseUrl + "function=requestpublicipaddress");
        WaitUntil answered{[request] { return request->done(); }};
        co_await std::move(answered);
        // The address is checked again because a mapping may have filled it in during the wait;
        // the router's answer is then kept.
        if (request->reply().ok && upnpDevicePublicIpAddress.empty()) {
            upnpDevicePublicIpAddress = request->reply().body;
        } else if (!request->reply().ok) {
            world().log().Error("The public address could not be read from the directory: " +
                                request->reply().error);
        }
    } else if (mapper_ && mapper_->Enabled()) {
        co_await mapper_->ReadExternalAddress(upnpDevicePublicIpAddress);
    } else {
        world().log().Error("The public address is not known: no match directory is set and UPnP is off");
    }
    readingPublicAddress_ = false;
}

void UseUPnP::FindUpnpPortToUse() {
    findingPort = true;
}

std::string UseUPnP::LocalIPAddress() {
    return LocalIPv4Address();
}

}  // namespace rs::DirectConnectionMatchmaking
