// The goal box of the container missions: counts the containers inside its trigger volume and completes
// the mission once it holds `targetContainerCount` of them. The duel fields serve the container duel.
#pragma once

#include <vector>

#include "platform/core/component.h"
#include "platform/core/template_ref.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Text;

class ContainerBox : public Component {
  public:
    static void Reflect(TypeBuilder<ContainerBox>& t);

    /// Containers inside now; reset to 0 when the box is enabled.
    int currContainerCount = 0;
    int targetContainerCount = 3;
    /// Shows the completion message.
    Ref<Text> missionText;

    // Container duel.
    Ref<Text> playerScoreText;
    Ref<Text> enemyScoreText;
    int enemyContainerCount = 0;
    TemplateRef containerPrefab;
    TemplateRef enemyContainerPrefab;
    Ref<Transform> containerParent;
    std::vector<Ref<Transform>> randPosList;

    void OnEnable() override;
    void OnTriggerEnter(Collider& other) override;
    void OnTriggerExit(Collider& other) override;
};

}  // namespace rs
