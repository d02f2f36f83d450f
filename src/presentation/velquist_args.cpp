/*
 * Creates argument objects from a class name or an argument kind. A kind is first turned into its
 * class name, the name is looked up in a fixed table of factories, and the factory found returns a
 * new object owned by the caller. A new argument class therefore needs a table entry whose name
 * equals what ArgClassName yields for its kind; otherwise creating it by kind gives null.
 */
#include "presentation/velquist_args.h"

#include <cctype>
#include <map>
#include <string>

namespace rs::Velquist {
namespace {

// Gives each class a creator of the same signature, so that the pointers fit one Factory type.
template <class T>
std::unique_ptr<TweenArg> Make() {
    return std::make_unique<T>();
}

using Factory = std::unique_ptr<TweenArg> (*)();

// Built on the first call and shared afterwards. std::less<> lets find take a string_view without
// making a string first. The table has 48 entries: the 58 argument kinds less the ten variant
// kinds.
const std::map<std::string, Factory, std::less<>>& Classes() {
    static const std::map<std::string, Factory, std::less<>> classes = {
        {"Velquist.Args_A", &Make<Args_A>},
        {"Velquist.Args_Alpha", &Make<Args_Alpha>},
        {"Velquist.Args_AmountF", &Make<Args_AmountF>},
        {"Velquist.Args_AmountVector3", &Make<Args_AmountVector3>},
        {"Velquist.Args_AudioClip", &Make<Args_AudioClip>},
        {"Velquist.Args_AudioSource", &Make<Args_AudioSource>},
        {"Velquist.Args_Axis", &Make<Args_Axis>},
        {"Velquist.Args_B", &Make<Args_B>},
        {"Velquist.Args_Color", &Make<Args_Color>},
        {"Velquist.Args_Delay", &Make<Args_Delay>},
        {"Velquist.Args_EaseType", &Make<Args_EaseType>},
        {"Velquist.Args_From", &Make<Args_From>},
        {"Velquist.Args_G", &Make<Args_G>},
        {"Velquist.Args_IgnoreTimescale", &Make<Args_IgnoreTimescale>},
        {"Velquist.Args_IncludeChildren", &Make<Args_IncludeChildren>},
        {"Velquist.Args_IsLocal", &Make<Args_IsLocal>},
        {"Velquist.Args_LookAhead", &Make<Args_LookAhead>},
        {"Velquist.Args_LookTarget", &Make<Args_LookTarget>},
        {"Velquist.Args_LookTime", &Make<Args_LookTime>},
        {"Velquist.Args_LoopType", &Make<Args_LoopType>},
        {"Velquist.Args_MoveToPath", &Make<Args_MoveToPath>},
        {"Velquist.Args_Name", &Make<Args_Name>},
        {"Velquist.Args_NamedColorValue", &Make<Args_NamedColorValue>},
        {"Velquist.Args_OnComplete", &Make<Args_OnComplete>},
        {"Velquist.Args_OnCompleteParams", &Make<Args_OnCompleteParams>},
        {"Velquist.Args_OnCompleteTarget", &Make<Args_OnCompleteTarget>},
        {"Velquist.Args_OnStart", &Make<Args_OnStart>},
        {"Velquist.Args_OnStartParams", &Make<Args_OnStartParams>},
        {"Velquist.Args_OnStartTarget", &Make<Args_OnStartTarget>},
        {"Velquist.Args_OnUpdate", &Make<Args_OnUpdate>},
        {"Velquist.Args_OnUpdateParams", &Make<Args_OnUpdateParams>},
        {"Velquist.Args_OnUpdateTarget", &Make<Args_OnUpdateTarget>},
        {"Velquist.Args_OrientToPath", &Make<Args_OrientToPath>},
        {"Velquist.Args_Path", &Make<Args_Path>},
        {"Velquist.Args_Pitch", &Make<Args_Pitch>},
        {"Velquist.Args_Position", &Make<Args_Position>},
        {"Velquist.Args_R", &Make<Args_R>},
        {"Velquist.Args_RotationVector3", &Make<Args_RotationVector3>},
        {"Velquist.Args_ScaleVector3", &Make<Args_ScaleVector3>},
        {"Velquist.Args_Space", &Make<Args_Space>},
        {"Velquist.Args_Speed", &Make<Args_Speed>},
        {"Velquist.Args_Target", &Make<Args_Target>},
        {"Velquist.Args_Time", &Make<Args_Time>},
        {"Velquist.Args_To", &Make<Args_To>},
        {"Velquist.Args_Volume", &Make<Args_Volume>},
        {"Velquist.Args_X", &Make<Args_X>},
        {"Velquist.Args_Y", &Make<Args_Y>},
        {"Velquist.Args_Z", &Make<Args_Z>},
    };
    return classes;
}

}  // namespace

std::unique_ptr<TweenArg> CreateArgByClassName(std::string_view className) {
    auto it = Classes().find(className);
    return it == Classes().end() ? nullptr : it->second();
}

std::string ArgClassName(TypeOfArg kind) {
    // A number outside the enumeration gives a text such as "#60", which has no letter to raise
    // and matches no table entry, so CreateArg returns null for it.
    std::string name = EnumName(kind);
    // Only the first letter changes: lookAhead gives LookAhead. The cast to unsigned char is
    // needed because toupper is undefined for negative char values.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return "Velquist.Args_" + name;
}

std::unique_ptr<TweenArg> CreateArg(TypeOfArg kind) {
    return CreateArgByClassName(ArgClassName(kind));
}

}  // namespace rs::Velquist
