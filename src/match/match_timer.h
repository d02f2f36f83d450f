// The clock label of a running match: the session manager's remaining time as "TIME : MM:SS".
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class Text;

class Match_Timer : public Component {
  public:
    static void Reflect(TypeBuilder<Match_Timer>& t);

    /// The text widget on the same object.
    Ref<Text> timeText;

    /// "TIME : " and the whole minutes and the seconds left over, each written with at least two digits.
    static std::string Label(float secondsLeft);

    void Awake() override;
    void Update() override;
};

}  // namespace rs
