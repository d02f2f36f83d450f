// Reading animator controller documents defensively: every fault names the layer, state or transition.
#include "platform/anim/animator_controller.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace rs {

namespace {

using nlohmann::json;

// Carries a fault from any depth of the readers up to Parse, which turns it into `outError` and a
// null result. The readers can therefore return plain values and need no error checks between
// steps.
struct ParseError {
    std::string message;
};

// `where` is the path the callers have built up so far, which gives messages such as "animator
// controller 'hero' layer 0 state 2 clip: 'length' must be above 0". Being noreturn, it may end a
// function that otherwise returns a value, as in ReadMode.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw ParseError{where + ": " + what};
}

// The fallback covers an absent key and nothing else: a key holding null or text is a fault.
// Finiteness is tested on the float, after narrowing, so a number that fits a double but not a
// float, such as 1e39, is refused too.
float ReadNumber(const json& obj, const char* key, float fallback, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_number()) Fail(where, std::string("'") + key + "' must be a number");
    float v = it->get<float>();
    if (!std::isfinite(v)) Fail(where, std::string("'") + key + "' must be a finite number");
    return v;
}

bool ReadBool(const json& obj, const char* key, bool fallback, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    if (!it->is_boolean()) Fail(where, std::string("'") + key + "' must be true or false");
    return it->get<bool>();
}

// `required` asks for the key to be present, not for text in it: "" passes. An optional key that
// is absent also reads as "", so callers treat the two alike, as with "defaultState" and the
// clip's name.
std::string ReadString(const json& obj, const char* key, const std::string& where, bool required) {
    auto it = obj.find(key);
    if (it == obj.end()) {
        if (required) Fail(where, std::string("'") + key + "' is missing");
        return {};
    }
    if (!it->is_string()) Fail(where, std::string("'") + key + "' must be a string");
    return it->get<std::string>();
}

Vector3 ReadVector(const json& obj, const char* key, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end()) return {};
    // The order of the tests matters: the elements may be indexed once the value is known to be a
    // list of exactly three.
    if (!it->is_array() || it->size() != 3 || !(*it)[0].is_number() || !(*it)[1].is_number() ||
        !(*it)[2].is_number())
        Fail(where, std::string("'") + key + "' must be three numbers");
    Vector3 v{(*it)[0].get<float>(), (*it)[1].get<float>(), (*it)[2].get<float>()};
    if (!v.IsFinite()) Fail(where, std::string("'") + key + "' must be finite");
    return v;
}

// The result refers into the document itself, so it is valid as long as `obj` is. An empty list
// passes; Parse checks for that itself where at least one entry is needed.
const json& RequireArray(const json& obj, const char* key, const std::string& where) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) Fail(where, std::string("'") + key + "' must be a list");
    return *it;
}

// Fills the default that belongs to the declared type and leaves the other two at their initial
// values. A trigger takes no default, so a "default" key on one is not looked at.
AnimatorParameter ReadParameter(const json& j, const std::string& where) {
    if (!j.is_object()) Fail(where, "must be an object");
    AnimatorParameter p;
    p.name = ReadString(j, "name", where, true);
    const std::string type = ReadString(j, "type", where, true);
    if (type == "float") {
        p.type = AnimatorParameterType::Float;
        p.defaultFloat = ReadNumber(j, "default", 0.0f, where);
    } else if (type == "int") {
        p.type = AnimatorParameterType::Int;
        auto it = j.find("default");
        // Tests the JSON type, not the value: 2 is accepted, while 2.0 is stored as a
        // floating-point number and refused.
        if (it != j.end() && !it->is_number_integer()) Fail(where, "'default' must be a whole number");
        p.defaultInt = it != j.end() ? it->get<int>() : 0;
    } else if (type == "bool") {
        p.type = AnimatorParameterType::Bool;
        p.defaultBool = ReadBool(j, "default", false, where);
    } else if (type == "trigger") {
        p.type = AnimatorParameterType::Trigger;
    } else {
        Fail(where, "unknown parameter type '" + type + "' (float, int, bool or trigger)");
    }
    return p;
}

// The "clip" object is mandatory but all its fields are optional. A state "run" with an empty clip
// object gets a clip named "run" that lasts 1 second, does not loop and has no root motion entry.
AnimatorState ReadState(const json& j, const std::string& where) {
    if (!j.is_object()) Fail(where, "must be an object");
    AnimatorState s;
    s.name = ReadString(j, "name", where, true);
    s.speed = ReadNumber(j, "speed", 1.0f, where);
    const std::string clipWhere = where + " clip";
    auto clip = j.find("clip");
    if (clip == j.end() || !clip->is_object()) Fail(where, "'clip' must be an object");
    s.clip.name = ReadString(*clip, "name", clipWhere, false);
    if (s.clip.name.empty()) s.clip.name = s.name;
    s.clip.length = ReadNumber(*clip, "length", 1.0f, clipWhere);
    if (!(s.clip.length > 0.0f)) Fail(clipWhere, "'length' must be above 0");
    s.clip.loop = ReadBool(*clip, "loop", false, clipWhere);
    if (auto rm = clip->find("rootMotion"); rm != clip->end()) {
        if (!rm->is_object()) Fail(clipWhere, "'rootMotion' must be an object");
        s.clip.rootPosition = ReadVector(*rm, "position", clipWhere + " root motion");
        s.clip.rootRotation = ReadVector(*rm, "rotation", clipWhere + " root motion");
    }
    return s;
}

// Matching is exact and case-sensitive, so "ifnot" is a fault rather than a variant of "ifNot".
ConditionMode ReadMode(const std::string& mode, const std::string& where) {
    static constexpr std::pair<const char*, ConditionMode> modes[] = {
        {"if", ConditionMode::If},           {"ifNot", ConditionMode::IfNot},
        {"greater", ConditionMode::Greater}, {"less", ConditionMode::Less},
        {"equals", ConditionMode::Equals},   {"notEqual", ConditionMode::NotEqual}};
    for (const auto& [name, m] : modes) {
        if (mode == name) return m;
    }
    Fail(where, "unknown condition mode '" + mode + "' (if, ifNot, greater, less, equals, notEqual)");
}

// Turns state and parameter names into indices, so the layer's states and the controller's
// parameters must be complete before this runs. One entry appends as many transitions as it has
// sources, and nothing is appended until the whole entry has been checked.
void ReadTransitions(const json& j, const AnimatorController& c, AnimatorLayer& layer,
                     const std::string& where) {
    if (!j.is_object()) Fail(where, "must be an object");
    AnimatorTransition t;
    const std::string to = ReadString(j, "to", where, true);
    t.to = layer.FindState(to);
    if (t.to < 0) Fail(where, "unknown state '" + to + "'");
    t.duration = ReadNumber(j, "duration", 0.1f, where);
    if (t.duration < 0.0f) Fail(where, "'duration' must be 0 or more");
    t.offset = ReadNumber(j, "offset", 0.0f, where);
    // The presence of the key is what switches the exit time on, so the fallback passed below is
    // not used. Without the key, `hasExitTime` stays false and the 1.0 in `exitTime` is just the
    // initial value.
    if (j.contains("exitTime")) {
        t.hasExitTime = true;
        t.exitTime = ReadNumber(j, "exitTime", 1.0f, where);
    }
    t.canTransitionToSelf = ReadBool(j, "canTransitionToSelf", false, where);
    if (j.contains("conditions")) {
        const json& conds = RequireArray(j, "conditions", where);
        for (std::size_t i = 0; i < conds.size(); ++i) {
            const std::string cw = where + " condition " + std::to_string(i);
            if (!conds[i].is_object()) Fail(cw, "must be an object");
            AnimatorCondition cond;
            const std::string param = ReadString(conds[i], "parameter", cw, true);
            cond.parameter = c.FindParameter(param);
            if (cond.parameter < 0) Fail(cw, "unknown parameter '" + param + "'");
            cond.mode = ReadMode(ReadString(conds[i], "mode", cw, true), cw);
            cond.threshold = ReadNumber(conds[i], "threshold", 0.0f, cw);
            t.conditions.push_back(cond);
        }
    }
    // With neither, nothing in the entry would say when to take the transition. An empty
    // "conditions" list counts as having none.
    if (!t.hasExitTime && t.conditions.empty()) Fail(where, "needs conditions or an exit time");

    // "from": absent for any state, a state name, or a list of state names.
    std::vector<int> sources;
    auto from = j.find("from");
    if (from == j.end()) {
        // -1 stands for any state here, but it is also what FindState returns for an unknown name.
        // The checks in the branches below keep a misspelt source from silently becoming a
        // transition from any state.
        sources.push_back(-1);
    } else if (from->is_string()) {
        sources.push_back(layer.FindState(from->get<std::string>()));
        if (sources.back() < 0) Fail(where, "unknown state '" + from->get<std::string>() + "'");
    } else if (from->is_array()) {
        // An empty list passes and adds no transition; a name listed twice adds two.
        for (const auto& f : *from) {
            if (!f.is_string()) Fail(where, "'from' must name states");
            sources.push_back(layer.FindState(f.get<std::string>()));
            if (sources.back() < 0) Fail(where, "unknown state '" + f.get<std::string>() + "'");
        }
    } else {
        Fail(where, "'from' must be a state name or a list of them");
    }
    // Each transition holds a single source index, so the entry is copied once per source: "from"
    // with "idle" and "run" at indices 0 and 2 gives two transitions that differ only in `from`.
    // They keep the order of the list, after those of earlier entries.
    for (int s : sources) {
        t.from = s;
        layer.transitions.push_back(t);
    }
}

}  // namespace

// The first exact match wins. Parse refuses a second state of the same name, so in a parsed layer
// the match is unique; while Parse is still filling the layer, the search covers the states read
// so far.
int AnimatorLayer::FindState(std::string_view stateName) const {
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i].name == stateName) return static_cast<int>(i);
    }
    return -1;
}

int AnimatorController::FindParameter(std::string_view parameterName) const {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].name == parameterName) return static_cast<int>(i);
    }
    return -1;
}

// Reads parameters first, then each layer's states, its default state and its transitions, because
// each step looks up names the earlier ones stored. `outError` is written on failure only, and a
// half-built controller is dropped, so a caller gets a complete one or null.
std::shared_ptr<const AnimatorController> AnimatorController::Parse(const json& doc, std::string name,
                                                                    std::string& outError) {
    auto c = std::make_shared<AnimatorController>();
    c->name = std::move(name);
    try {
        const std::string top = "animator controller '" + c->name + "'";
        if (!doc.is_object()) Fail(top, "must be an object");
        if (doc.contains("parameters")) {
            const json& params = RequireArray(doc, "parameters", top);
            for (std::size_t i = 0; i < params.size(); ++i) {
                AnimatorParameter p = ReadParameter(params[i], top + " parameter " + std::to_string(i));
                // Must come before the push_back, or the parameter would find itself and every
                // name would count as a duplicate. The state check below follows the same order.
                if (c->FindParameter(p.name) >= 0) Fail(top, "parameter '" + p.name + "' is declared twice");
                c->parameters.push_back(std::move(p));
            }
        }
        const json& layers = RequireArray(doc, "layers", top);
        if (layers.empty()) Fail(top, "needs at least one layer");
        for (std::size_t li = 0; li < layers.size(); ++li) {
            const std::string lw = top + " layer " + std::to_string(li);
            const json& lj = layers[li];
            if (!lj.is_object()) Fail(lw, "must be an object");
            AnimatorLayer layer;
            layer.name = ReadString(lj, "name", lw, false);
            const json& states = RequireArray(lj, "states", lw);
            if (states.empty()) Fail(lw, "needs at least one state");
            for (std::size_t si = 0; si < states.size(); ++si) {
                AnimatorState s = ReadState(states[si], lw + " state " + std::to_string(si));
                if (layer.FindState(s.name) >= 0) Fail(lw, "state '" + s.name + "' is declared twice");
                layer.states.push_back(std::move(s));
            }
            const std::string def = ReadString(lj, "defaultState", lw, false);
            // An absent or empty "defaultState" selects the first state, which exists because an
            // empty list was refused above.
            layer.defaultState = def.empty() ? 0 : layer.FindState(def);
            if (layer.defaultState < 0) Fail(lw, "unknown default state '" + def + "'");
            if (lj.contains("transitions")) {
                const json& ts = RequireArray(lj, "transitions", lw);
                for (std::size_t ti = 0; ti < ts.size(); ++ti)
                    ReadTransitions(ts[ti], *c, layer, lw + " transition " + std::to_string(ti));
            }
            c->layers.push_back(std::move(layer));
        }
    } catch (const ParseError& e) {
        outError = e.message;
        return nullptr;
    } catch (const json::exception& e) {
        // Covers exceptions thrown by the JSON library itself, so they do not reach the caller
        // either. `top` is out of scope here, hence the prefix is built again.
        outError = "animator controller '" + c->name + "': " + e.what();
        return nullptr;
    }
    return c;
}

}  // namespace rs
