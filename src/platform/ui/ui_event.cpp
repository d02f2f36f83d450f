/*
 * Loads, checks, runs and writes the bindings of widget events. ReadUiCalls parses the list and
 * defers each target; once that is resolved, CheckUiCall tries the binding with a sample value and
 * any mismatch goes to UiSystem. InvokeUiCalls later picks receivers and arguments through the
 * same two helpers, Receivers and ArgumentFor, but with the real value, and skips what does not
 * fit. WriteUiCalls turns the list back into the JSON the reader accepts.
 */
#include "platform/ui/ui_event.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/core/component.h"
#include "platform/core/field_codec.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

namespace {

// A fixed int fits a float method, so a designer may write 1 for 1.0. A fixed float does not fit
// an int method: 1.5 is refused, not rounded.
bool ArgFits(const std::string& form, const MethodArg& arg) {
    if (form == "float") return std::holds_alternative<float>(arg) || std::holds_alternative<int>(arg);
    return form == ArgFormName(arg);
}

/// The argument a binding passes to `m`, or nullopt when the method cannot take what the binding has.
std::optional<MethodArg> ArgumentFor(const MethodInfo& m, const UiCall& call, const MethodArg& eventValue) {
    const std::string& form = m.argForm;
    // A fixed argument decides alone; when it does not fit, the event's value is not tried in its
    // place.
    if (!std::holds_alternative<std::monostate>(call.argument)) {
        if (!ArgFits(form, call.argument)) return std::nullopt;
        return call.argument;
    }
    // A method without parameters can be bound to any event, whose value is then dropped.
    if (form == "none") return MethodArg{};
    if (const float* f = std::get_if<float>(&eventValue)) {
        if (form == "float") return MethodArg{*f};
        // The range is tested before the cast because a float beyond int has no defined
        // conversion. Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3; NaN, infinity
        // and huge values end in nullopt.
        if (form == "int" && std::isfinite(*f) && std::fabs(*f) < 2.1e9f)
            return MethodArg{static_cast<int>(std::lround(*f))};
    } else if (const bool* b = std::get_if<bool>(&eventValue)) {
        if (form == "bool") return MethodArg{*b};
        if (form == "int") return MethodArg{*b ? 1 : 0};
    } else if (const std::string* s = std::get_if<std::string>(&eventValue)) {
        if (form == "string") return MethodArg{*s};
    } else if (const int* i = std::get_if<int>(&eventValue)) {
        if (form == "int" || form == "float") return MethodArg{*i};
    }
    return std::nullopt;
}

// Lets a binding be checked before any event has happened, as the fit depends mainly on the
// value's form. Zero is finite and small, so a float event passes for an int method here, though a
// huge value may still be skipped when invoked.
MethodArg SampleValue(const char* valueForm) {
    std::string f = valueForm;
    if (f == "float") return MethodArg{0.0f};
    if (f == "bool") return MethodArg{false};
    if (f == "int") return MethodArg{0};
    if (f == "string") return MethodArg{std::string()};
    return MethodArg{};
}

// A named class gives one component at most, and none when it is missing; otherwise each live
// component is returned in the object's order. The pointers are raw, so a caller that runs methods
// must guard against components destroyed on the way.
std::vector<Component*> Receivers(const UiCall& call, const SceneObject& target) {
    std::vector<Component*> out;
    if (!call.component.empty()) {
        if (Component* c = target.GetComponent(call.component)) out.push_back(c);
        return out;
    }
    for (const auto& c : target.components()) {
        if (c->IsAlive()) out.push_back(c.get());
    }
    return out;
}

// Returns false for objects, integers beyond 32 bits and lists with a non-string element, leaving
// `out` as it was. A null counts as no fixed argument, so the event's own value applies.
bool ReadArgument(const nlohmann::json& j, MethodArg& out) {
    if (j.is_null()) {
        out = MethodArg{};
    } else if (j.is_boolean()) {
        out = MethodArg{j.get<bool>()};
    } else if (j.is_number_integer()) {
        // Read wide first, so that 3000000000 is refused instead of being cut down to some other
        // int.
        long long v = j.get<long long>();
        if (v < INT32_MIN || v > INT32_MAX) return false;
        out = MethodArg{static_cast<int>(v)};
    } else if (j.is_number_float()) {
        out = MethodArg{j.get<float>()};
    } else if (j.is_string()) {
        out = MethodArg{j.get<std::string>()};
    } else if (j.is_array()) {
        StringArray list;
        for (const auto& e : j) {
            if (!e.is_string()) return false;
            list.push_back(e.get<std::string>());
        }
        out = MethodArg{std::move(list)};
    } else {
        return false;
    }
    return true;
}

nlohmann::json WriteArgument(const MethodArg& a) {
    if (const bool* b = std::get_if<bool>(&a)) return *b;
    if (const int* i = std::get_if<int>(&a)) return *i;
    if (const float* f = std::get_if<float>(&a)) return *f;
    if (const std::string* s = std::get_if<std::string>(&a)) return *s;
    if (const StringArray* l = std::get_if<StringArray>(&a)) return *l;
    return nullptr;
}

}  // namespace

std::string CheckUiCall(const UiCall& call, const SceneObject& target, const char* valueForm) {
    const std::string where = "UI binding: '" + target.Path() + "'";
    std::vector<Component*> receivers = Receivers(call, target);
    if (!call.component.empty() && receivers.empty())
        return where + " has no component '" + call.component + "' for method '" + call.method + "'";
    const MethodArg sample = SampleValue(valueForm);
    const MethodInfo* unfit = nullptr;
    for (Component* c : receivers) {
        const MethodInfo* m = c->Type() ? c->Type()->FindMethod(call.method) : nullptr;
        if (!m) continue;
        // One fitting component is enough for the binding to pass, even if others have the method
        // in a form that cannot take the argument. `unfit` remembers the last of those for the
        // message.
        if (ArgumentFor(*m, call, sample)) return {};
        unfit = m;
    }
    if (!unfit) return where + " has no method '" + call.method + "'";
    // A slider event bound to a bool method without a fixed argument is described as "takes bool,
    // the binding gives the widget's float".
    std::string given = !std::holds_alternative<std::monostate>(call.argument)
                            ? std::string(ArgFormName(call.argument))
                        : std::string(valueForm) == "none" ? std::string("no argument")
                                                           : std::string("the widget's ") + valueForm;
    return where + ": method '" + call.method + "' takes " +
           (unfit->argForm == "none" ? "no argument" : unfit->argForm) + ", the binding gives " + given;
}

void InvokeUiCalls(const std::vector<UiCall>& calls, const MethodArg& eventValue) {
    for (const UiCall& call : calls) {
        SceneObject* target = call.target.get();
        if (!target) continue;
        // Refs are gathered before the first call because an invoked method may destroy a later
        // receiver, which the null test below then passes over.
        std::vector<Ref<Component>> receivers;
        for (Component* c : Receivers(call, *target))
            receivers.emplace_back(c);
        for (Ref<Component>& ref : receivers) {
            Component* c = ref.get();
            if (!c || !c->Type()) continue;
            const MethodInfo* m = c->Type()->FindMethod(call.method);
            if (!m) continue;
            std::optional<MethodArg> arg = ArgumentFor(*m, call, eventValue);
            if (!arg) continue;  // reported when the binding was loaded
            std::string error;
            // A failed call is logged and the remaining receivers and bindings still run.
            if (!m->invoke(*c, *arg, error))
                c->LogError("UI binding: method '" + call.method + "' of '" + target->Path() + "': " + error);
        }
    }
}

bool ReadUiCalls(const nlohmann::json& j, std::vector<UiCall>& out, std::shared_ptr<char>& readToken,
                 FieldReadContext& ctx, const char* valueForm) {
    readToken = std::make_shared<char>();
    // Held weakly so that the deferred checks do not themselves keep the token alive; once it has
    // expired, they return before touching `call`.
    std::weak_ptr<char> token = readToken;
    out.clear();
    if (j.is_null()) return true;
    if (!j.is_array()) {
        ctx.Error("expected a list of bindings");
        return false;
    }
    out.resize(j.size());  // sized once: the deferred checks below keep element addresses
    for (std::size_t i = 0; i < j.size(); ++i) {
        ctx.EnterField("[" + std::to_string(i) + "]");
        const nlohmann::json& b = j[i];
        UiCall& call = out[i];
        // The first problem is reported under the binding's index, such as [2], and ends the whole
        // read. LeaveField runs on that path too, to balance EnterField.
        std::string problem;
        if (!b.is_object()) {
            problem = "a binding is {\"target\": {\"ref\": \"path\"}, \"method\": \"Name\"}";
        } else {
            for (const auto& [key, value] : b.items()) {
                // The target is resolved after the loop; a comment is accepted but not stored, so
                // it is lost when the list is written back.
                if (key == "target" || key == "comment") continue;
                if (key == "method" || key == "component") {
                    if (!value.is_string()) {
                        problem = "\"" + key + "\" must be a string";
                        break;
                    }
                    (key == "method" ? call.method : call.component) = value.get<std::string>();
                } else if (key == "arg") {
                    if (!ReadArgument(value, call.argument)) {
                        problem =
                            "\"arg\" must be a bool, a whole number in 32 bits, a number, a string or a list "
                            "of strings";
                        break;
                    }
                } else {
                    problem = "unknown binding key '" + key + "'";
                    break;
                }
            }
            if (problem.empty() && call.method.empty()) problem = "a binding needs a \"method\"";
            if (problem.empty() && !b.contains("target")) problem = "a binding needs a \"target\"";
        }
        if (!problem.empty()) {
            ctx.Error(problem);
            ctx.LeaveField();
            return false;
        }
        // The check may run after this function has returned, so it refers to the list element and
        // not to loop locals. `valueForm` is captured as a bare pointer and must live as long; the
        // static names in UiValueForm do.
        ctx.DeferObject(b["target"], [&call, token, valueForm](SceneObject* target) {
            if (token.expired()) return std::string();
            call.target = target;
            if (!target) return std::string();  // an explicit null target: the binding does nothing
            std::string bad = CheckUiCall(call, *target, valueForm);
            if (!bad.empty()) target->world().System<UiSystem>().ReportBindingProblem(bad);
            return std::string();
        });
        ctx.LeaveField();
    }
    return true;
}

void WriteUiCalls(const std::vector<UiCall>& calls, nlohmann::json& j, FieldWriteContext& ctx) {
    j = nlohmann::json::array();
    for (const UiCall& call : calls) {
        nlohmann::json b;
        // Written even for an empty target, because ReadUiCalls rejects a binding without this
        // key.
        b["target"] = ctx.ObjectRef(call.target.get());
        if (!call.component.empty()) b["component"] = call.component;
        b["method"] = call.method;
        // Only a missing argument is left out; a fixed 0 or false is written, since without it the
        // event's value would be used after loading.
        if (!std::holds_alternative<std::monostate>(call.argument)) b["arg"] = WriteArgument(call.argument);
        j.push_back(std::move(b));
    }
}

}  // namespace rs
