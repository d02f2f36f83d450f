// Declaring a component class to the registry, next to the class:
//
//   void Panel_Controls::Reflect(TypeBuilder<Panel_Controls>& t) {
//       t.Field("moveForce", &Panel_Controls::moveForce)
//        .Method("MoveForwardBackward", &Panel_Controls::MoveForwardBackward)
//        .Remote("RPC_ApplyDamage", &Panel_Controls::RPC_ApplyDamage);
//   }
//   RS_COMPONENT(Panel_Controls)
//
// Methods take no argument or one of the MethodArg forms (bool, int, float, std::string, StringArray,
// StringArrayList, or any record passed with RecordArg); a method returning a TimedRoutine is started on
// the component. Only methods declared with Remote can be reached by calls that come from the network.
#pragma once

#include <tuple>
#include <type_traits>

#include "platform/core/component.h"
#include "platform/core/field_codec.h"
#include "platform/core/type_registry.h"

namespace rs {

namespace detail {

// Unpacks a call argument into the parameter type P. When the held form does not fit, `out` keeps
// its value, `error` names the form that came and the result is false.
template <class P>
bool ExtractArg(const MethodArg& arg, P& out, std::string& error) {
    if constexpr (std::is_same_v<P, float>) {
        if (auto* f = std::get_if<float>(&arg)) {
            out = *f;
            return true;
        }
        // A whole number fits a float parameter, so 3 arrives as 3.0f. The reverse is refused: a
        // float handed to an int parameter ends in the error below.
        if (auto* i = std::get_if<int>(&arg)) {
            out = static_cast<float>(*i);
            return true;
        }
    } else if constexpr (std::is_same_v<P, bool> || std::is_same_v<P, int> ||
                         std::is_same_v<P, std::string> || std::is_same_v<P, StringArray> ||
                         std::is_same_v<P, StringArrayList>) {
        if (auto* v = std::get_if<P>(&arg)) {
            out = *v;
            return true;
        }
    } else {
        // Records travel inside std::any. The pointer form of any_cast gives null for another
        // record type, so a mismatch becomes an error text instead of an exception.
        if (auto* a = std::get_if<std::any>(&arg)) {
            if (auto* v = std::any_cast<P>(a)) {
                out = *v;
                return true;
            }
        }
    }
    error = std::string("argument of form ") + ArgFormName(arg) + " does not fit";
    return false;
}

// Follows the same split as ExtractArg: a type outside the listed forms counts as a record.
template <class P>
const char* ArgFormOf() {
    if constexpr (std::is_same_v<P, bool>) return "bool";
    if constexpr (std::is_same_v<P, int>) return "int";
    if constexpr (std::is_same_v<P, float>) return "float";
    if constexpr (std::is_same_v<P, std::string>) return "string";
    if constexpr (std::is_same_v<P, StringArray>) return "string array";
    if constexpr (std::is_same_v<P, StringArrayList>) return "list of string arrays";
    return "record";
}

// Hands a returned TimedRoutine to the component to run; a result of another type is dropped. The
// choice is made at compile time, so T needs StartRoutine just for methods that return a routine.
template <class T, class R>
void FinishCall(T& self, R&& result) {
    if constexpr (std::is_same_v<std::decay_t<R>, TimedRoutine>) self.StartRoutine(std::move(result));
}

// Wraps a member function in a type-erased `invoke` that checks the argument before it calls. The
// cast to T is unchecked, so the entry may be used solely on a component that really is a T, such
// as one whose own TypeInfo holds it.
template <class T, class R, class... A>
MethodInfo MakeMethod(std::string name, bool remote, R (T::*fn)(A...)) {
    static_assert(sizeof...(A) <= 1, "named methods take at most one argument");
    MethodInfo m;
    m.name = std::move(name);
    m.remote = remote;
    if constexpr (sizeof...(A) == 0) {
        m.argForm = "none";
        m.invoke = [fn](Component& c, const MethodArg& arg, std::string& error) {
            // A surplus argument is an error, not ignored, so the method does not run at all.
            if (!std::holds_alternative<std::monostate>(arg)) {
                error = std::string("takes no argument, got ") + ArgFormName(arg);
                return false;
            }
            T& self = static_cast<T&>(c);
            if constexpr (std::is_void_v<R>) {
                (self.*fn)();
            } else {
                FinishCall(self, (self.*fn)());
            }
            return true;
        };
    } else {
        using P = std::decay_t<std::tuple_element_t<0, std::tuple<A...>>>;
        m.argForm = ArgFormOf<P>();
        m.invoke = [fn](Component& c, const MethodArg& arg, std::string& error) {
            // A decayed local copy, so a method taking `const std::string&` can bind to it. P must
            // be default-constructible for this.
            P value{};
            if (!ExtractArg<P>(arg, value, error)) return false;
            T& self = static_cast<T&>(c);
            if constexpr (std::is_void_v<R>) {
                (self.*fn)(value);
            } else {
                FinishCall(self, (self.*fn)(value));
            }
            return true;
        };
    }
    return m;
}

// Finds overridden hooks from the type of the member pointer: without an override, &T::Update
// names the member of Component and has its type. An override in a class between Component and T
// counts too. A hook must be accessible and not overloaded here, or the expression does not
// compile.
template <class T>
unsigned DetectHooks() {
    unsigned h = 0;
    if constexpr (!std::is_same_v<decltype(&T::Update), void (Component::*)()>) h |= kHookUpdate;
    if constexpr (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>) h |= kHookFixedUpdate;
    if constexpr (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>) h |= kHookLateUpdate;
    if constexpr (!std::is_same_v<decltype(&T::Start), void (Component::*)()>) h |= kHookStart;
    if constexpr (!std::is_same_v<decltype(&T::OnAnimatorMove), void (Component::*)()>)
        h |= kHookAnimatorMove;
    return h;
}

}  // namespace detail

// Collects declarations into a TypeInfo it merely refers to, which must outlive the builder. Names
// are unique per list, so a later declaration replaces an earlier one.
template <class T>
class TypeBuilder {
  public:
    explicit TypeBuilder(TypeInfo& info) : info_(info) {}

    template <class F, class Owner>
    TypeBuilder& Field(std::string name, F Owner::*member) {
        // The member may be declared in a base of T; the closures cast the component to T first
        // and reach it from there.
        static_assert(std::is_base_of_v<Owner, T>);
        FieldInfo f;
        f.name = std::move(name);
        f.typeName = FieldCodec<F>::Name();
        f.read = [member](Component& c, const nlohmann::json& j, FieldReadContext& ctx) {
            return FieldCodec<F>::Read(j, static_cast<T&>(c).*member, ctx);
        };
        f.write = [member](const Component& c, nlohmann::json& j, FieldWriteContext& ctx) {
            FieldCodec<F>::Write(static_cast<const T&>(c).*member, j, ctx);
        };
        Replace(info_.fields, std::move(f));
        return *this;
    }

    template <class R, class Owner, class... A>
    TypeBuilder& Method(std::string name, R (Owner::*fn)(A...)) {
        // Bound to Owner, the class the pointer names, which may be a base of T. Declaring a name
        // again replaces the whole entry, its remote mark included.
        Replace(info_.methods, detail::MakeMethod<Owner>(std::move(name), false, fn));
        return *this;
    }

    /// A method that calls from the network may reach ("RPC_" and "Callback_" procedures).
    template <class R, class Owner, class... A>
    TypeBuilder& Remote(std::string name, R (Owner::*fn)(A...)) {
        Replace(info_.methods, detail::MakeMethod<Owner>(std::move(name), true, fn));
        return *this;
    }

    /// Takes over the fields and methods of a registered base class.
    template <class B>
    TypeBuilder& Inherit() {
        // Runs the base's Reflect on this same TypeInfo, so call Inherit before declaring own
        // members: afterwards, base entries of the same name would replace them.
        static_assert(std::is_base_of_v<B, T>);
        TypeBuilder<B> base(info_);
        B::Reflect(base);
        info_.baseTypes.push_back(std::type_index(typeid(B)));
        // The base may not be registered yet, since the order of static initialisation across
        // source files is not fixed. Then the type pushed above is what lets IsA find the name
        // later.
        if (const TypeInfo* b = TypeRegistry::Global().Find(std::type_index(typeid(B)))) {
            info_.baseNames.push_back(b->name);
            for (const auto& n : b->baseNames)
                info_.baseNames.push_back(n);
        }
        return *this;
    }

  private:
    // Overwrites in place, so a redeclared entry keeps its position in the list.
    template <class E>
    static void Replace(std::vector<E>& list, E item) {
        for (auto& e : list) {
            if (e.name == item.name) {
                e = std::move(item);
                return;
            }
        }
        list.push_back(std::move(item));
    }
    TypeInfo& info_;
};

// An inherited Reflect that takes another class's builder does not satisfy this; such a class
// registers without fields or methods.
template <class T>
concept HasReflect = requires(TypeBuilder<T>& b) {
    T::Reflect(b);
};

// Creates the entry, then fills in factory, hooks and members. The reference from Add stays good
// because entries live on the heap. The constant result lets RS_COMPONENT run this as the
// initialiser of a static.
template <class T>
bool TypeRegistry::Register(std::string name) {
    static_assert(std::is_base_of_v<Component, T>);
    TypeInfo& info = Add(std::move(name), std::type_index(typeid(T)));
    info.factory = [] { return std::unique_ptr<Component>(new T()); };
    info.hooks = detail::DetectHooks<T>();
    if constexpr (HasReflect<T>) {
        TypeBuilder<T> builder(info);
        T::Reflect(builder);
    }
    return true;
}

}  // namespace rs

#define RS_COMPONENT_CAT2(a, b) a##b
#define RS_COMPONENT_CAT(a, b) RS_COMPONENT_CAT2(a, b)
/// Registers a component class under its own name. Use once, in the class's source file.
#define RS_COMPONENT(Class)                                                         \
    [[maybe_unused]] static const bool RS_COMPONENT_CAT(rs_registered_, __LINE__) = \
        ::rs::TypeRegistry::Global().Register<Class>(#Class);
