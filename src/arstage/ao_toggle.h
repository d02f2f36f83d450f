// A button that switches ambient occlusion on and off, with its state in the text label below it
// ("AO ON", "AO OFF"); on at start.
#pragma once

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"
#include "platform/render/post_process_layer.h"

namespace rs {

class AO_Toggle : public Component {
  public:
    static void Reflect(TypeBuilder<AO_Toggle>& t);

    /// The post-processing whose ambient occlusion is switched.
    Ref<PostProcessLayer> aoEffect;

    void ToggleAO();

    void Start() override;

  private:
    void Show(bool on);
};

}  // namespace rs
