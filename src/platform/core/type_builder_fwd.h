// The registry's builders, declared for headers: a component header declares
// `static void Reflect(TypeBuilder<Self>& t);` (a record `Reflect(RecordBuilder<Self>&)`, a field type its
// `FieldCodec`) against this header; only the source files that define them include
// platform/core/type_builder.h or platform/core/field_codec.h, which bring in the JSON library.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace rs {

class FieldReadContext;
class FieldWriteContext;

template <class T>
class TypeBuilder;

template <class R>
class RecordBuilder;

template <class T, class = void>
struct FieldCodec;

}  // namespace rs
