// The argument classes: one per argument kind, each giving its key in the library's table, its label,
// its kind and the value kinds it allows. They are created by class name ("Velquist.Args_Time").
#pragma once

#include <memory>
#include <string_view>

#include "presentation/tween_arg.h"

namespace rs::Velquist {

// Describes each tween argument as a small class that only passes constants to TweenArg: the table
// key, the label, the kind, the allowed value kinds and a last value kind that repeats the first
// of the allowed ones. Keys are the kind names in lower case, except that amountF and
// amountVector3 use "amount", rotationVector3 "rotation" and scaleVector3 "scale". BuildArgTable
// stores values under these keys and keeps the first of two equal ones, while the factories reach
// the classes by name, so a class name, its kind and its factory entry must change together.
class Args_A : public TweenArg {
  public:
    Args_A()
        : TweenArg("a", "A", TypeOfArg::a, {DisplayType::Float, DisplayType::Double}, DisplayType::Float) {}
};
// Takes Float alone, while the separate channels a, r, g and b also accept Double.
class Args_Alpha : public TweenArg {
  public:
    Args_Alpha() : TweenArg("alpha", "Alpha", TypeOfArg::alpha, {DisplayType::Float}, DisplayType::Float) {}
};
// Shares the key "amount" with Args_AmountVector3. One argument table can hold only one of them,
// and the catalog refuses the second kind when a list names both.
class Args_AmountF : public TweenArg {
  public:
    Args_AmountF()
        : TweenArg("amount", "Amount", TypeOfArg::amountF, {DisplayType::Float, DisplayType::Double},
                   DisplayType::Float) {}
};
// Differs from Args_AmountF in its kind and value kind, not in its key. The two stay separate
// classes, whereas the variants of from and to are folded into one class each.
class Args_AmountVector3 : public TweenArg {
  public:
    Args_AmountVector3()
        : TweenArg("amount", "Amount", TypeOfArg::amountVector3, {DisplayType::Vector3},
                   DisplayType::Vector3) {}
};
class Args_AudioClip : public TweenArg {
  public:
    Args_AudioClip()
        : TweenArg("audioclip", "Audio Clip", TypeOfArg::audioClip, {DisplayType::AudioClip},
                   DisplayType::AudioClip) {}
};
class Args_AudioSource : public TweenArg {
  public:
    Args_AudioSource()
        : TweenArg("audiosource", "Audio Source", TypeOfArg::audioSource, {DisplayType::AudioSource},
                   DisplayType::AudioSource) {}
};
class Args_Axis : public TweenArg {
  public:
    Args_Axis() : TweenArg("axis", "Axis", TypeOfArg::axis, {DisplayType::String}, DisplayType::String) {}
};
class Args_B : public TweenArg {
  public:
    Args_B()
        : TweenArg("b", "B", TypeOfArg::b, {DisplayType::Float, DisplayType::Double}, DisplayType::Float) {}
};
// Carries a whole color under its own key, so a table can hold it beside the single channels r, g,
// b and a.
class Args_Color : public TweenArg {
  public:
    Args_Color() : TweenArg("color", "Color", TypeOfArg::color, {DisplayType::Color}, DisplayType::Color) {}
};
class Args_Delay : public TweenArg {
  public:
    Args_Delay()
        : TweenArg("delay", "Delay", TypeOfArg::delay, {DisplayType::Float, DisplayType::Double},
                   DisplayType::Float) {}
};
// Accepts the enumeration value or a text, so code that handles this argument must allow for
// either form.
class Args_EaseType : public TweenArg {
  public:
    Args_EaseType()
        : TweenArg("easetype", "Ease Type", TypeOfArg::easeType, {DisplayType::EaseType, DisplayType::String},
                   DisplayType::EaseType) {}
};
// One class serves six value kinds under the key "from". The kinds fromF, fromVector2, fromColor
// and fromRect have no class of their own: the value kind chosen here takes their place, and
// CreateArg returns null for them.
class Args_From : public TweenArg {
  public:
    Args_From()
        : TweenArg("from", "From", TypeOfArg::from,
                   {DisplayType::Float, DisplayType::Double, DisplayType::Vector3, DisplayType::Vector2,
                    DisplayType::Color, DisplayType::Rect},
                   DisplayType::Float) {}
};
class Args_G : public TweenArg {
  public:
    Args_G()
        : TweenArg("g", "G", TypeOfArg::g, {DisplayType::Float, DisplayType::Double}, DisplayType::Float) {}
};
class Args_IgnoreTimescale : public TweenArg {
  public:
    Args_IgnoreTimescale()
        : TweenArg("ignoretimescale", "Ignore Timescale", TypeOfArg::ignoreTimescale, {DisplayType::Bool},
                   DisplayType::Bool) {}
};
class Args_IncludeChildren : public TweenArg {
  public:
    Args_IncludeChildren()
        : TweenArg("includechildren", "Include Children", TypeOfArg::includeChildren, {DisplayType::Bool},
                   DisplayType::Bool) {}
};
class Args_IsLocal : public TweenArg {
  public:
    Args_IsLocal()
        : TweenArg("islocal", "Is Local", TypeOfArg::isLocal, {DisplayType::Bool}, DisplayType::Bool) {}
};
class Args_LookAhead : public TweenArg {
  public:
    Args_LookAhead()
        : TweenArg("lookahead", "Look Ahead", TypeOfArg::lookAhead, {DisplayType::Float, DisplayType::Double},
                   DisplayType::Float) {}
};
// The target can be a point or a transform; both use the key "looktarget", so a table holds one or
// the other.
class Args_LookTarget : public TweenArg {
  public:
    Args_LookTarget()
        : TweenArg("looktarget", "Look Target", TypeOfArg::lookTarget,
                   {DisplayType::Vector3, DisplayType::Transform}, DisplayType::Vector3) {}
};
class Args_LookTime : public TweenArg {
  public:
    Args_LookTime()
        : TweenArg("looktime", "Look Time", TypeOfArg::lookTime, {DisplayType::Float, DisplayType::Double},
                   DisplayType::Float) {}
};
class Args_LoopType : public TweenArg {
  public:
    Args_LoopType()
        : TweenArg("looptype", "Loop Type", TypeOfArg::loopType, {DisplayType::LoopType, DisplayType::String},
                   DisplayType::LoopType) {}
};
class Args_MoveToPath : public TweenArg {
  public:
    Args_MoveToPath()
        : TweenArg("movetopath", "Move To Path", TypeOfArg::moveToPath, {DisplayType::Bool},
                   DisplayType::Bool) {}
};
class Args_Name : public TweenArg {
  public:
    Args_Name() : TweenArg("name", "Name", TypeOfArg::name, {DisplayType::String}, DisplayType::String) {}
};
// The argument kind is namedColorValue, but the value kind is spelled NameColorValue, without the
// d. The two names belong to different enumerations and are not interchangeable.
class Args_NamedColorValue : public TweenArg {
  public:
    Args_NamedColorValue()
        : TweenArg("namedcolorvalue", "Named Color Value", TypeOfArg::namedColorValue,
                   {DisplayType::NameColorValue, DisplayType::String}, DisplayType::NameColorValue) {}
};
// One of three classes for completion: this one holds a text, Args_OnCompleteTarget a scene object
// and Args_OnCompleteParams an Object value. Each has its own key, so one can be present in a
// table without the others.
class Args_OnComplete : public TweenArg {
  public:
    Args_OnComplete()
        : TweenArg("oncomplete", "On Complete", TypeOfArg::onComplete, {DisplayType::String},
                   DisplayType::String) {}
};
class Args_OnCompleteParams : public TweenArg {
  public:
    Args_OnCompleteParams()
        : TweenArg("oncompleteparams", "On Complete Params", TypeOfArg::onCompleteParams,
                   {DisplayType::Object}, DisplayType::Object) {}
};
class Args_OnCompleteTarget : public TweenArg {
  public:
    Args_OnCompleteTarget()
        : TweenArg("oncompletetarget", "On Complete Target", TypeOfArg::onCompleteTarget,
                   {DisplayType::SceneObject}, DisplayType::SceneObject) {}
};
// Has the same three-part layout as the completion arguments, with keys that begin with "onstart".
class Args_OnStart : public TweenArg {
  public:
    Args_OnStart()
        : TweenArg("onstart", "On Start", TypeOfArg::onStart, {DisplayType::String}, DisplayType::String) {}
};
class Args_OnStartParams : public TweenArg {
  public:
    Args_OnStartParams()
        : TweenArg("onstartparams", "On Start Params", TypeOfArg::onStartParams, {DisplayType::Object},
                   DisplayType::Object) {}
};
class Args_OnStartTarget : public TweenArg {
  public:
    Args_OnStartTarget()
        : TweenArg("onstarttarget", "On Start Target", TypeOfArg::onStartTarget, {DisplayType::SceneObject},
                   DisplayType::SceneObject) {}
};
// The same three-part layout again, with keys that begin with "onupdate".
class Args_OnUpdate : public TweenArg {
  public:
    Args_OnUpdate()
        : TweenArg("onupdate", "On Update", TypeOfArg::onUpdate, {DisplayType::String}, DisplayType::String) {
    }
};
class Args_OnUpdateParams : public TweenArg {
  public:
    Args_OnUpdateParams()
        : TweenArg("onupdateparams", "On Update Params", TypeOfArg::onUpdateParams, {DisplayType::Object},
                   DisplayType::Object) {}
};
class Args_OnUpdateTarget : public TweenArg {
  public:
    Args_OnUpdateTarget()
        : TweenArg("onupdatetarget", "On Update Target", TypeOfArg::onUpdateTarget,
                   {DisplayType::SceneObject}, DisplayType::SceneObject) {}
};
class Args_OrientToPath : public TweenArg {
  public:
    Args_OrientToPath()
        : TweenArg("orienttopath", "Orient To Path", TypeOfArg::orientToPath, {DisplayType::Bool},
                   DisplayType::Bool) {}
};
// Accepts whole arrays only, of points or of transforms. A single point belongs in Args_Position,
// which has no array kind.
class Args_Path : public TweenArg {
  public:
    Args_Path()
        : TweenArg("path", "Path", TypeOfArg::path, {DisplayType::Vector3Array, DisplayType::TransformArray},
                   DisplayType::Vector3Array) {}
};
class Args_Pitch : public TweenArg {
  public:
    Args_Pitch()
        : TweenArg("pitch", "Pitch", TypeOfArg::pitch, {DisplayType::Float, DisplayType::Double},
                   DisplayType::Float) {}
};
// Both forms are handled by one class, and the enumeration has no separate transform kind for
// position as it has for rotation and scale.
class Args_Position : public TweenArg {
  public:
    Args_Position()
        : TweenArg("position", "Position", TypeOfArg::position,
                   {DisplayType::Vector3, DisplayType::Transform}, DisplayType::Vector3) {}
};
class Args_R : public TweenArg {
  public:
    Args_R()
        : TweenArg("r", "R", TypeOfArg::r, {DisplayType::Float, DisplayType::Double}, DisplayType::Float) {}
};
// Accepts a Transform too, despite the class name. The kind rotationTransform has no class, so a
// rotation given by a transform is configured here with the value kind Transform, under the key
// "rotation".
class Args_RotationVector3 : public TweenArg {
  public:
    Args_RotationVector3()
        : TweenArg("rotation", "Rotation", TypeOfArg::rotationVector3,
                   {DisplayType::Vector3, DisplayType::Transform}, DisplayType::Vector3) {}
};
// Works like Args_RotationVector3: scaleTransform has no class, and its case is covered by the
// Transform value kind here.
class Args_ScaleVector3 : public TweenArg {
  public:
    Args_ScaleVector3()
        : TweenArg("scale", "Scale", TypeOfArg::scaleVector3, {DisplayType::Vector3, DisplayType::Transform},
                   DisplayType::Vector3) {}
};
// Unlike Args_EaseType and Args_LoopType, no text form is allowed.
class Args_Space : public TweenArg {
  public:
    Args_Space() : TweenArg("space", "Space", TypeOfArg::space, {DisplayType::Space}, DisplayType::Space) {}
};
class Args_Speed : public TweenArg {
  public:
    Args_Speed()
        : TweenArg("speed", "Speed", TypeOfArg::speed, {DisplayType::Float, DisplayType::Double},
                   DisplayType::Float) {}
};
class Args_Target : public TweenArg {
  public:
    Args_Target()
        : TweenArg("target", "Target", TypeOfArg::target, {DisplayType::SceneObject},
                   DisplayType::SceneObject) {}
};
class Args_Time : public TweenArg {
  public:
    Args_Time()
        : TweenArg("time", "Time", TypeOfArg::time, {DisplayType::Float, DisplayType::Double},
                   DisplayType::Float) {}
};
// Mirrors Args_From with the same six value kinds; toF, toVector2, toColor and toRect have no
// class. Nothing here ties the two together, so a tween's from and to can be given different value
// kinds.
class Args_To : public TweenArg {
  public:
    Args_To()
        : TweenArg("to", "To", TypeOfArg::to,
                   {DisplayType::Float, DisplayType::Double, DisplayType::Vector3, DisplayType::Vector2,
                    DisplayType::Color, DisplayType::Rect},
                   DisplayType::Float) {}
};
class Args_Volume : public TweenArg {
  public:
    Args_Volume()
        : TweenArg("volume", "Volume", TypeOfArg::volume, {DisplayType::Float, DisplayType::Double},
                   DisplayType::Float) {}
};
// The single components x, y and z have keys of their own and do not replace "position" or
// "amount" in a table.
class Args_X : public TweenArg {
  public:
    Args_X()
        : TweenArg("x", "X", TypeOfArg::x, {DisplayType::Float, DisplayType::Double}, DisplayType::Float) {}
};
class Args_Y : public TweenArg {
  public:
    Args_Y()
        : TweenArg("y", "Y", TypeOfArg::y, {DisplayType::Float, DisplayType::Double}, DisplayType::Float) {}
};
class Args_Z : public TweenArg {
  public:
    Args_Z()
        : TweenArg("z", "Z", TypeOfArg::z, {DisplayType::Float, DisplayType::Double}, DisplayType::Float) {}
};

/// A default argument of the class with this full name ("Velquist.Args_AmountF"); null for a name that
/// names no class.
std::unique_ptr<TweenArg> CreateArgByClassName(std::string_view className);
/// The class name of an argument kind: "Velquist.Args_" and the kind's name with its first letter upper
/// case (amountF: "Velquist.Args_AmountF"); the ten variant kinds name no class.
std::string ArgClassName(TypeOfArg kind);
/// A default argument of the kind's class; null for a kind that has none.
std::unique_ptr<TweenArg> CreateArg(TypeOfArg kind);

}  // namespace rs::Velquist
