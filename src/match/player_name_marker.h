// The name tag over every duel vehicle: "YOU" or "PLAYER n" on the LAN, the backend display names over the
// Internet. It is written once when the player object starts and always faces the way the camera looks.
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class GenericNetworkIdentity;
class TextMesh;

class Player_Name_Marker : public Component {
  public:
    static void Reflect(TypeBuilder<Player_Name_Marker>& t);

    /// The tag's text on the same object.
    Ref<TextMesh> textMesh;
    /// The identity on the object or its ancestors.
    Ref<GenericNetworkIdentity> nIdentity;

    /// Writes the tag. The player object is named by its id by then (it is named after it is created).
    void Start() override;
    void LateUpdate() override;

  private:
    std::string TagText();
};

}  // namespace rs
