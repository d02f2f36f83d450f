/*
 * Passes the horizontal drag on to the hangar's selected model as a yaw; a missing hangar is
 * logged once per component, a missing selection is skipped silently.
 */
#include "flight/panel_turn.h"

#include "flight/flight_seams.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"

namespace rs {

void Panel_Turn::Reflect(TypeBuilder<Panel_Turn>& t) {
    t.Field("speed", &Panel_Turn::speed);
}
RS_COMPONENT(Panel_Turn)

void Panel_Turn::OnDrag(const PointerEventData& e) {
    const HangarModel* hangar = world().Instance<HangarModel>();
    if (!hangar) {
        if (!warnedNoHangar_) LogWarning("Panel_Turn: no hangar model to turn");
        warnedNoHangar_ = true;
        return;
    }
    // With speed 1, a 10 pixel drag in a 0.02 s frame turns it 0.2 degrees.
    if (SceneObject* model = hangar->SelectedModel())
        model->transform().Rotate(Vector3{0.0f, e.delta.x * world().time().deltaTime() * speed, 0.0f},
                                  Space::Self);
}

}  // namespace rs
