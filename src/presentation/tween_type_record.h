// A configured tween: which animation runs and its argument list, which offers either the basic or all
// the arguments of the animation type. `TweenTypeDefinition` is the same record as a catalog entry,
// `TweenTypeEntry` as one tween of a `TweenAnimation`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/field_codec.h"
#include "presentation/tween_arg.h"
#include "presentation/tween_enums.h"

namespace rs {

class TweenTypeRecord {
  public:
    /// Display name of the animation type.
    std::string tweenName;
    TypeOfAnimation tweenType{};
    /// The current arguments, in order.
    std::vector<std::unique_ptr<TweenArg>> allArgs;
    /// The argument kinds of the basic list and of the full list.
    std::vector<TypeOfArg> basicParams;
    std::vector<TypeOfArg> allParams;

    /// False: the argument list offers the basic arguments; true: all of them.
    bool isComplex() const { return _isComplex; }
    /// Switching rebuilds `allArgs` with default arguments of the chosen list, in order (kinds without an
    /// argument class are left out); values set before are lost. The same value again changes nothing.
    void SetIsComplex(bool value);

    /// The library's argument table: each argument's key with the value of the field its value kind
    /// selects, in order. A second argument with a key already in the table is left out and its key
    /// added to `outRepeatedKeys`; an argument whose value kind is outside the enumeration adds nothing.
    TweenArgs BuildArgTable(std::vector<std::string>* outRepeatedKeys = nullptr) const;

    /// A default argument of the kind (its class is found by name); null for a kind that has no class.
    std::unique_ptr<TweenArg> GetArg(TypeOfArg newType) const;

  protected:
    template <class R>
    static void ReflectRecord(RecordBuilder<R>& b);

    bool _isComplex = false;
};

/// A catalog entry: one animation type with its basic and full argument kinds.
class TweenTypeDefinition : public TweenTypeRecord {
  public:
    static void Reflect(RecordBuilder<TweenTypeDefinition>& b) { ReflectRecord(b); }
};

/// One tween of a `TweenAnimation`. In designer data: {"tweenType": "moveTo", "isComplex": false,
/// "allArgs": [ARG, ...]}; a name and argument lists left out are taken from the catalog.
class TweenTypeEntry : public TweenTypeRecord {
  public:
    static void Reflect(RecordBuilder<TweenTypeEntry>& b) { ReflectRecord(b); }
    /// An entry of the definition's type with its basic list of default arguments.
    static TweenTypeEntry FromDefinition(const TweenTypeDefinition& definition);
};

template <class R>
void TweenTypeRecord::ReflectRecord(RecordBuilder<R>& b) {
    // The stored flag is read as it is: the saved argument list already matches it.
    using Self = TweenTypeRecord;
    b.template Field<std::string>("tweenName", &Self::tweenName)
        .template Field<TypeOfAnimation>("tweenType", &Self::tweenType)
        .template Field<bool>("isComplex", &Self::_isComplex)
        .template Field<std::vector<std::unique_ptr<TweenArg>>>("allArgs", &Self::allArgs)
        .template Field<std::vector<TypeOfArg>>("basicParams", &Self::basicParams)
        .template Field<std::vector<TypeOfArg>>("allParams", &Self::allParams);
}

}  // namespace rs
