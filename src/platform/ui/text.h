// A text label of the interface: the string, its font size (canvas units), colour and alignment.
#pragma once

#include <string>

#include "platform/ui/graphic.h"
#include "platform/ui/ui_types.h"

namespace rs {

class Text : public Graphic {
  public:
    static void Reflect(TypeBuilder<Text>& t);
    Text() { color = Color(0.196f, 0.196f, 0.196f, 1.0f); }

    std::string text;
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
};

}  // namespace rs
