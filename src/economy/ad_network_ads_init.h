// Initialises the ad network with the application identifier (a setting) when its scene starts.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class AdNetworkAdsInit : public Component {
  public:
    static void Reflect(TypeBuilder<AdNetworkAdsInit>&) {}
    void Start() override;
};

}  // namespace rs
