/*
 * Copies the camera's reversed direction instead of aiming at its position, so objects across the
 * view stay parallel.
 */
#include "arstage/bill_board.h"

#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

namespace rs {

RS_COMPONENT(BillBoard)

void BillBoard::LateUpdate() {
    if (Camera* main = Camera::Main(world())) transform().SetForward(-main->transform().forward());
}

}  // namespace rs
