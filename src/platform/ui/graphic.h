// Base of the drawn interface elements (image, text): a colour (its alpha is the opacity) and whether the
// element catches pointers. A bare Graphic draws nothing and only catches pointers.
#pragma once

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Graphic : public Component {
  public:
    static void Reflect(TypeBuilder<Graphic>& t);

    Color color = Color::white();
    /// Catches pointers (also when fully transparent); false lets them through to what lies below.
    bool raycastTarget = true;
};

}  // namespace rs
