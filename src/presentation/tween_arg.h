// One argument of a configured tween: its key in the library's argument table, the value kinds the
// designer may give it and one value field per kind. The classes of the `Velquist` family
// (velquist_args.h) only fill in the key, label, kind and allowed value kinds.
//
// In designer data an argument is {"typeOfArg": "time", "typeOfDisplay": "Float", "value": 0.5};
// "typeOfDisplay" defaults to the class's initial kind and "value" to the field's default.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/color.h"
#include "platform/core/field_codec.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"
#include "platform/core/transform.h"
#include "platform/core/vector2.h"
#include "platform/core/vector3.h"
#include "platform/media/audio_source.h"
#include "platform/tween/ease.h"
#include "platform/tween/tween_args.h"
#include "platform/ui/ui_types.h"
#include "presentation/tween_enums.h"

namespace rs {

class TweenArg {
  public:
    virtual ~TweenArg() = default;

    /// Key of the argument in the library's argument table.
    std::string argName;
    /// Label shown to the designer.
    std::string argDisplayName;
    TypeOfArg typeOfArg = TypeOfArg::target;
    /// The value kinds the designer may choose.
    std::vector<DisplayType> allowedDisplayTypes;
    /// The value kind in use; selects the value field below.
    DisplayType typeOfDisplay = DisplayType::Int;

    int intValue = 0;
    float floatValue = 0.0f;
    double doubleValue = 0.0;
    std::string stringValue;
    bool boolValue = false;
    Color colorValue;
    Ref<SceneObject> sceneObjectValue;
    /// Parameters handed to a callback (a number, flag, string or string array in designer data).
    TweenParams objectValue;
    Ref<AudioSource> audioSourceValue;
    /// Content path of a clip ("audio/Beep").
    std::string audioClipValue;
    Vector3 vector3Value;
    std::vector<Vector3> vector3ArrayValue;
    Vector2 vector2Value;
    Ref<Transform> transformValue;
    std::vector<Ref<Transform>> transformArrayValue;
    UiRect rectValue;
    EaseType easeTypeValue{};
    LoopType loopTypeValue{};
    NamedValueColor namedValueColorValue{};
    Space spaceValue{};

    bool Allows(DisplayType kind) const;
    /// The value of the field `typeOfDisplay` selects, as the library's table holds it; false (nothing
    /// set) for a kind outside the enumeration.
    bool TableValue(TweenValue& out) const;

  protected:
    TweenArg(std::string key, std::string label, TypeOfArg kind, std::vector<DisplayType> allowed,
             DisplayType initial);
};

/// Arguments in designer data; an argument kind without a class or a value kind the class does not allow
/// fails to load.
template <>
struct FieldCodec<std::unique_ptr<TweenArg>> {
    static const char* Name() { return "tween argument"; }
    static bool Read(const nlohmann::json& j, std::unique_ptr<TweenArg>& out, FieldReadContext& ctx);
    static void Write(const std::unique_ptr<TweenArg>& v, nlohmann::json& j, FieldWriteContext& ctx);
};

}  // namespace rs
