/*
 * Writes _ZWrite again on each update, so a change made elsewhere does not last.
 */
#include "arstage/set_z_write.h"

#include "platform/core/type_builder.h"
namespace rs {

void SetZWrite::Reflect(TypeBuilder<SetZWrite>& t) {
    t.Field("mat", &SetZWrite::mat);
}
RS_COMPONENT(SetZWrite)

void SetZWrite::Update() {
    if (mat) mat->material.SetFloat("_ZWrite", 1.0f);
}

}  // namespace rs
