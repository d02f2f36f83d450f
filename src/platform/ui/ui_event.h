// Widget events (a click, a press, a new slider value) and their bindings. A binding is designer data: a
// target object (an object reference), an optional component class, a method name and an optional fixed
// argument. In scene files an event is a list of bindings:
//
//   "onPress": [{"target": {"ref": "Canvas/Panel_Controls"}, "method": "MoveUpDown", "arg": 1}]
//
// Invoking calls the named method on every component of the target that has it (or on the named
// component only). The argument is the fixed one when given; otherwise the event's own value (a slider's
// float, a toggle's bool, an input field's text) when the method takes one, converted to the method's form
// (a float value is rounded for an int method); otherwise none. The scene loader checks every binding once,
// when the scene or template is loaded: a target without the method, or an argument the method cannot take,
// is logged as an error naming the target's object path and the method, and the binding then does nothing.
// Code can add listeners (functions) beside the designer's bindings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/method_arg.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

/// One designer-set call of a widget event.
struct UiCall {
    Ref<SceneObject> target;
    /// Only this component class on the target; empty for every component that has the method.
    std::string component;
    std::string method;
    /// Fixed argument: none, bool, int, float, string or string array.
    MethodArg argument;
};

namespace detail {
template <class... A>
struct UiValueForm {
    static constexpr const char* name = "none";
};
template <>
struct UiValueForm<float> {
    static constexpr const char* name = "float";
};
template <>
struct UiValueForm<bool> {
    static constexpr const char* name = "bool";
};
template <>
struct UiValueForm<int> {
    static constexpr const char* name = "int";
};
template <>
struct UiValueForm<std::string> {
    static constexpr const char* name = "string";
};
}  // namespace detail

/// Calls the bindings with the event's value (std::monostate for events without one).
void InvokeUiCalls(const std::vector<UiCall>& calls, const MethodArg& eventValue);
/// Reads a list of bindings; `valueForm` is the event's own value form ("none", "float", ...).
/// `readToken` is replaced on every read, so that the checks of an earlier read (a template's bindings
/// overridden by the scene) never touch the replaced list.
bool ReadUiCalls(const nlohmann::json& j, std::vector<UiCall>& out, std::shared_ptr<char>& readToken,
                 FieldReadContext& ctx, const char* valueForm);
void WriteUiCalls(const std::vector<UiCall>& calls, nlohmann::json& j, FieldWriteContext& ctx);
/// Why this binding cannot call `method` on a component of `target` with the event's value form; "" if it
/// can.
std::string CheckUiCall(const UiCall& call, const SceneObject& target, const char* valueForm);

/// A widget event with no value (`UiEvent<>`) or one value (`UiEvent<float>`, `UiEvent<bool>`,
/// `UiEvent<std::string>`).
template <class... A>
class UiEvent {
    static_assert(sizeof...(A) <= 1, "a widget event carries at most one value");

  public:
    using Listener = std::function<void(A...)>;

    /// The designer's bindings.
    std::vector<UiCall> calls;

    /// Adds a code listener; with `owner`, it is skipped once the owner is destroyed. Returns its id.
    int AddListener(Listener fn, const Object* owner = nullptr) {
        listeners_.push_back({++lastId_, std::move(fn), owner ? owner->Life() : nullptr, owner != nullptr});
        return lastId_;
    }
    void RemoveListener(int id) {
        std::erase_if(listeners_, [id](const Entry& e) { return e.id == id; });
    }
    /// Removes the code listeners; the designer's bindings stay.
    void RemoveAllListeners() { listeners_.clear(); }
    std::size_t listenerCount() const { return listeners_.size(); }

    /// Calls the bindings in order, then the listeners in the order they were added.
    void Invoke(A... value) {
        // Copies: a call may change this event (add or remove listeners) or destroy the widget.
        std::vector<UiCall> callsNow = calls;
        std::vector<Entry> listenersNow = listeners_;
        if constexpr (sizeof...(A) == 0) {
            InvokeUiCalls(callsNow, MethodArg{});
        } else {
            InvokeUiCalls(callsNow, MethodArg(std::in_place_type<std::decay_t<A>>..., value...));
        }
        for (Entry& e : listenersNow) {
            if (e.hasOwner && !(e.ownerLife && e.ownerLife->alive)) continue;
            e.fn(value...);
        }
    }

  private:
    friend struct FieldCodec<UiEvent<A...>>;
    struct Entry {
        int id;
        Listener fn;
        std::shared_ptr<ObjectLife> ownerLife;
        bool hasOwner;
    };
    std::vector<Entry> listeners_;
    int lastId_ = 0;
    std::shared_ptr<char> readToken_;
};

template <class... A>
struct FieldCodec<UiEvent<A...>> {
    static const char* Name() { return "widget event"; }
    static bool Read(const nlohmann::json& j, UiEvent<A...>& out, FieldReadContext& ctx) {
        return ReadUiCalls(j, out.calls, out.readToken_, ctx, detail::UiValueForm<A...>::name);
    }
    static void Write(const UiEvent<A...>& v, nlohmann::json& j, FieldWriteContext& ctx) {
        WriteUiCalls(v.calls, j, ctx);
    }
};

}  // namespace rs
