#include "modes/missions/container_box.h"

#include "modes/missions/arrow.h"
#include "modes/missions/gameplay_b.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/ui/text.h"

namespace rs {

void ContainerBox::Reflect(TypeBuilder<ContainerBox>& t) {
    t.Field("currContainerCount", &ContainerBox::currContainerCount)
        .Field("targetContainerCount", &ContainerBox::targetContainerCount)
        .Field("missionText", &ContainerBox::missionText)
        .Field("playerScoreText", &ContainerBox::playerScoreText)
        .Field("enemyScoreText", &ContainerBox::enemyScoreText)
        .Field("enemyContainerCount", &ContainerBox::enemyContainerCount)
        .Field("containerPrefab", &ContainerBox::containerPrefab)
        .Field("enemyContainerPrefab", &ContainerBox::enemyContainerPrefab)
        .Field("containerParent", &ContainerBox::containerParent)
        .Field("randPosList", &ContainerBox::randPosList);
}
RS_COMPONENT(ContainerBox)

void ContainerBox::OnEnable() {
    currContainerCount = 0;
}

void ContainerBox::OnTriggerEnter(Collider& other) {
    if (other.gameObject().CompareTag("Container")) {
        ++currContainerCount;
        if (Arrow* marker = other.gameObject().GetComponentInChildren<Arrow>(true)) marker->HideArrow();
    }
    if (currContainerCount >= targetContainerCount) GameplayB::CompleteMission(world(), missionText.get());
}

void ContainerBox::OnTriggerExit(Collider& other) {
    if (other.gameObject().CompareTag("Container") && currContainerCount > 0) --currContainerCount;
}

}  // namespace rs
