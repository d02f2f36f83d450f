/*
 * Passes the application identifier from the network's own settings, with default ad properties,
 * to the ad network at Start.
 */
#include "economy/ad_network_ads_init.h"

#include "platform/ads/ad_network.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

RS_COMPONENT(AdNetworkAdsInit)

void AdNetworkAdsInit::Start() {
    AdNetwork& network = AdNetwork::Instance(world());
    network.Initialize(network.settings().appId, AdProperties{});
}

}  // namespace rs
