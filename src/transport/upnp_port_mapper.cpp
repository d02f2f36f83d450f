/*
 * Runs the router work as coroutine steps: each hands one request to a client made on first use,
 * waits for it under the configured timeout, and writes the outcome into variables the caller
 * passed by reference. Those variables must therefore outlive the routine. A step that has a
 * progress flag clears it last, so a caller polling the flag finds the other outputs already
 * written. Removing the mappings at shutdown is an ordinary blocking call that works from the
 * client's own list of mappings made.
 */
#include "transport/upnp_port_mapper.h"

#include "platform/config/service_settings.h"
#include "platform/core/world.h"

namespace rs::DirectConnectionMatchmaking {

UpnpPortMapper::UpnpPortMapper(World& world) : world_(world) {}

bool UpnpPortMapper::Enabled() const {
    return world_.services().Text("upnp.enable") == "yes";
}

int UpnpPortMapper::TimeoutMs() const {
    return static_cast<int>(world_.services().Number("upnp.timeout-ms"));
}

UpnpClient& UpnpPortMapper::Client() {
    // The options are read once, when the client is made, so later changes to these settings do
    // not reach it. TimeoutMs reads its setting anew for each step.
    if (!client_) {
        const ServiceSettings& services = world_.services();
        UpnpOptions options;
        options.discoverMs = static_cast<int>(services.Number("upnp.discover-ms"));
        options.acceptReservedAddress = services.Text("upnp.accept-reserved-address") == "yes";
        client_ = std::make_unique<UpnpClient>(options, world_.completions());
    }
    return *client_;
}

TimedRoutine UpnpPortMapper::RemoveEarlierMappings(bool& deleting) {
    auto step = Client().DeleteMappings();
    co_await AwaitUpnp(step, world_.monotonicClock(), TimeoutMs());
    const UpnpResult& r = step->result();
    if (!r.error.empty()) {
        world_.log().Error("UPnP: earlier mappings not removed: " + r.error);
    } else if (r.removedMappings > 0) {
        world_.log().Info("UPnP: removed " + std::to_string(r.removedMappings) +
                          " mapping(s) of this device.");
    }
    // Cleared after a failure too, because the caller loops until this flag drops.
    deleting = false;
}

TimedRoutine UpnpPortMapper::Probe(bool& checking, bool& deviceFound) {
    auto step = Client().Probe();
    co_await AwaitUpnp(step, world_.monotonicClock(), TimeoutMs());
    const UpnpResult& r = step->result();
    deviceFound = r.routerFound;
    if (r.routerFound) {
        world_.log().Info(
            "UPnP router found; this device is " + r.lanAddress + " on its home network" +
            (r.externalAddress.empty() ? "" : ", its external address is " + r.externalAddress) + ".");
    } else {
        world_.log().Error("UPnP: no router to map a port on: " + r.error);
    }
    checking = false;
}

TimedRoutine UpnpPortMapper::Map(int port, bool& settingUp, bool& deviceFound, bool& mappingActive,
                                 std::string& publicAddress) {
    auto step = Client().AddMapping(port);
    co_await AwaitUpnp(step, world_.monotonicClock(), TimeoutMs());
    const UpnpResult& r = step->result();
    deviceFound = r.routerFound;
    // Both conditions are needed: a router that answers but refuses the mapping leaves
    // `deviceFound` true and `mappingActive` false.
    mappingActive = r.routerFound && r.error.empty();
    const std::string portText = std::to_string(port);
    if (mappingActive) {
        // A mapping counts as active even without a reported external address; the caller then
        // keeps the address it had.
        if (!r.externalAddress.empty()) publicAddress = r.externalAddress;
        world_.log().Info("UPnP mapping active: UDP port " + portText + " of " +
                          (r.externalAddress.empty() ? "the router" : r.externalAddress) + " reaches " +
                          r.lanAddress + ":" + portText + ".");
    } else {
        world_.log().Error("UPnP mapping of UDP port " + portText + " failed: " + r.error);
    }
    settingUp = false;
}

TimedRoutine UpnpPortMapper::ReadExternalAddress(std::string& publicAddress) {
    auto step = Client().ExternalAddress();
    co_await AwaitUpnp(step, world_.monotonicClock(), TimeoutMs());
    const UpnpResult& r = step->result();
    // An answer without an error but also without an address is handled as a failure, and
    // `publicAddress` keeps its value.
    if (r.error.empty() && !r.externalAddress.empty()) {
        publicAddress = r.externalAddress;
    } else {
        world_.log().Error("UPnP: the router's external address is not known: " + r.error);
    }
}

bool UpnpPortMapper::RemoveMadeMappings() {
    // Tests the pointer instead of calling Client(), which would create a client at shutdown just
    // to learn that it mapped nothing.
    if (!client_) return true;
    const std::vector<int> ports = client_->MadeMappings();
    if (ports.empty()) return true;
    std::string list;
    // Ports 7777 and 7778 become "7777, 7778".
    for (int port : ports)
        list += (list.empty() ? "" : ", ") + std::to_string(port);
    const std::string error = client_->RemoveMadeMappings(TimeoutMs());
    if (!error.empty()) {
        world_.log().Error("UPnP: the mapping of UDP port " + list + " could not be removed: " + error);
        return false;
    }
    world_.log().Info("UPnP: removed the mapping of UDP port " + list + ".");
    return true;
}

}  // namespace rs::DirectConnectionMatchmaking
