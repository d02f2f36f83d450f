/*
 * Turns scene and template JSON into trees of scene objects, and live trees back into JSON.
 * SceneBuilder walks a document depth first, creating objects and filling component fields, while
 * references to other objects are queued instead of followed. A template instance is built by a
 * nested builder, which hands its objects and queued references to the outer one; both count
 * against one LoadBudget. ResolveAll must run after the tree is complete, because a path may name
 * an object that comes later in the document. Writer and FieldCopier use the same FieldInfo
 * functions to serialize a tree and to copy a component.
 */
#include "platform/core/scene_loader.h"

#include <functional>

#include "platform/core/content_library.h"
#include "platform/core/field_codec.h"
#include "platform/core/world.h"
#include "platform/core/world_internals.h"

namespace rs {

using nlohmann::json;

namespace detail {

// Where reference paths of one document are resolved from.
struct Scope {
    // Selects how Resolve reads a path: from sceneRoots when true, from templateRoot otherwise.
    bool isScene = false;
    // Points into the builder that made the scope, so that builder must live until ResolveAll is
    // done.
    std::vector<SceneObject*>* sceneRoots = nullptr;
    // Still null while the template is being built. Requests queued meanwhile share this Scope, so
    // they see the root once BuildTemplateRoot has set it.
    SceneObject* templateRoot = nullptr;
};

// A reference waiting for the whole tree to exist. It carries its own scope, so it can move to an
// outer builder and still resolve against the document it was written in.
struct Deferred {
    // The component field that asked; an override of that field drops the request (its target memory is
    // gone).
    const Component* component;
    // Name of the component's top-level field, even when the reference sits deeper inside the
    // value, so one override drops the requests of the whole field.
    std::string field;
    std::shared_ptr<Scope> scope;
    json ref;
    // Stores the target and returns a problem text, empty on success.
    std::function<std::string(SceneObject*)> assign;
    // Error prefix taken when the request is queued; by ResolveAll the builder's current object
    // and field have moved on.
    std::string where;
};

// What one load may build, shared by the builders of the templates it instantiates.
struct LoadBudget {
    std::string file;  // the document the load started from
    int objects = 0;
};

// Builds one document, and through nested builders the templates it uses. It also serves as the
// read context of the field codecs: objectPath_ and field_ track the current position, so an error
// raised deep in a codec can still say where it happened.
class SceneBuilder final : public FieldReadContext {
  public:
    // The budget is held by reference and shared with nested builders, so it must outlive them.
    SceneBuilder(World& world, std::string file, bool fromSceneFile, LoadBudget& budget,
                 int templateDepth = 0, int objectDepth = 0)
        : world_(world),
          file_(std::move(file)),
          fromSceneFile_(fromSceneFile),
          budget_(budget),
          templateDepth_(templateDepth),
          objectDepth_(objectDepth) {}

    // Keeps the first error and ignores later ones, since the first is nearest to the cause. A
    // message reads like "a.json: object 'Room/Lamp': field 'Light.range': bad value".
    void Error(std::string message) override {
        if (!error_.empty()) return;
        error_ = file_ + ": object '" + objectPath_ + "'";
        if (!field_.empty()) error_ += ": field '" + field_ + "'";
        error_ += ": " + message;
    }
    // Copies the JSON value and tags the request with the component and field being read, which
    // ReadField or ApplyOverrides must have set beforehand.
    void DeferObject(const json& ref, std::function<std::string(SceneObject*)> assign) override {
        deferred_.push_back({currentComponent_, currentField_, scope_, ref, std::move(assign), Where()});
    }
    const ContentLibrary& content() const override { return world_.content(); }
    // Saves the whole field text and appends the name without a separator, so the caller supplies
    // its own: "Path.points" followed by "[2]" gives "Path.points[2]".
    void EnterField(std::string name) override {
        fieldStack_.push_back(field_);
        field_ += name;
    }
    // Needs a matching EnterField before it; the stack is not checked for being empty.
    void LeaveField() override {
        field_ = fieldStack_.back();
        fieldStack_.pop_back();
    }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    SceneObject* BuildObject(const json& j, Transform* parent, BuiltObjects& out,
                             const std::string& parentPath);
    bool BuildSceneRoots(const json& doc, BuiltObjects& out);
    bool BuildTemplateRoot(const json& doc, BuiltObjects& out, SceneObject*& outRoot);
    bool ResolveAll();

  private:
    std::string Where() const {
        return file_ + ": object '" + objectPath_ + "'" + (field_.empty() ? "" : ": field '" + field_ + "'");
    }
    bool ReadPose(const json& j, SceneObject& o);
    bool ReadComponents(const json& list, SceneObject& o);
    bool ApplyOverrides(const json& set, SceneObject& root);
    bool ReadField(Component& c, const FieldInfo& f, const json& value);
    SceneObject* Resolve(const Scope& scope, const std::string& path) const;

    bool Admit(const std::string& parentPath, const std::string& name);

    World& world_;
    std::string file_;
    bool fromSceneFile_;
    LoadBudget& budget_;
    int templateDepth_;
    int objectDepth_;  // of the object being built, counted from the load's top, through templates
    std::string error_;
    std::string objectPath_;
    std::string field_;
    std::vector<std::string> fieldStack_;
    std::shared_ptr<Scope> scope_;
    std::vector<Deferred> deferred_;
    // Set just before a field is read, so that DeferObject can record who asked.
    const Component* currentComponent_ = nullptr;
    std::string currentField_;
    // Grows as scene roots are finished; the scene's Scope reads it during ResolveAll.
    std::vector<SceneObject*> sceneRoots_;
};

// Ends the recursion when a template contains itself. The load's own builder is at depth 0 and the
// one at depth 16 may not open another, so sixteen nested templates pass and a seventeenth fails.
constexpr int kMaxTemplateDepth = 16;

// A missing key leaves the current value alone, so an instance keeps its template's position,
// rotation or scale unless it gives its own.
bool SceneBuilder::ReadPose(const json& j, SceneObject& o) {
    for (const char* key : {"position", "rotation", "scale"}) {
        auto it = j.find(key);
        if (it == j.end()) continue;
        // Set before the codec runs so that its error names this key; cleared after the loop.
        field_ = key;
        std::string k = key;
        if (k == "rotation") {
            Quaternion q;
            if (!FieldCodec<Quaternion>::Read(*it, q, *this)) return false;
            o.transform().localRotation_ = q;
        } else {
            Vector3 v;
            if (!FieldCodec<Vector3>::Read(*it, v, *this)) return false;
            (k == "position" ? o.transform().localPosition_ : o.transform().localScale_) = v;
        }
    }
    field_.clear();
    return true;
}

// Reads one field through its registered reader, after recording the component and field for
// errors and deferred references.
bool SceneBuilder::ReadField(Component& c, const FieldInfo& f, const json& value) {
    field_ = c.TypeName() + "." + f.name;
    currentComponent_ = &c;
    currentField_ = f.name;
    bool ok = f.read(c, value, *this);
    // A reader may fail without reporting anything. The fallback keeps the rule that a failed read
    // leaves a non-empty error_ for the caller to pass on.
    if (!ok && error_.empty()) Error("bad value");
    field_.clear();
    return ok;
}

// Appends the listed components to those the object has. On a template instance they come on top
// of the template's own, even when the type is the same.
bool SceneBuilder::ReadComponents(const json& list, SceneObject& o) {
    if (!list.is_array()) {
        field_ = "components";
        Error("expected a list of components");
        return false;
    }
    for (const json& cj : list) {
        if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
            field_ = "components";
            Error("a component needs a \"type\"");
            return false;
        }
        std::string type = cj["type"];
        const TypeInfo* info = TypeRegistry::Global().Find(type);
        if (!info) {
            field_ = "components";
            Error("unknown component '" + type + "'");
            return false;
        }
        // Attached before its fields are read, so the object already owns it if a later field
        // fails.
        Component& c = o.Attach(info->factory());
        c.type_ = info;
        for (const auto& [key, value] : cj.items()) {
            if (key == "type") continue;
            // Handled apart from the type's fields, because it is stored in the component itself
            // and has no FieldInfo lookup here.
            if (key == "enabled") {
                field_ = type + ".enabled";
                if (!FieldCodec<bool>::Read(value, c.enabled_, *this)) return false;
                field_.clear();
                continue;
            }
            const FieldInfo* f = info->FindField(key);
            if (!f) {
                field_ = type + "." + key;
                Error("unknown field");
                return false;
            }
            if (!ReadField(c, *f, value)) return false;
        }
    }
    return true;
}

// "set": {"Child/Path:Type.field": value}: overrides on an instance of a template.
bool SceneBuilder::ApplyOverrides(const json& set, SceneObject& root) {
    if (!set.is_object()) {
        field_ = "set";
        Error("expected an object of overrides");
        return false;
    }
    for (const auto& [key, value] : set.items()) {
        field_ = key;
        auto colon = key.find(':');
        // The search for the dot starts at the colon, so a dot inside the child path does no harm.
        // For "Arm/Hand:Light.range" the colon is at 8 and the dot at 14, which gives path
        // "Arm/Hand", type "Light" (5 characters from 9) and field "range".
        auto dot = key.find('.', colon == std::string::npos ? 0 : colon);
        if (colon == std::string::npos || dot == std::string::npos) {
            Error("override keys look like \"Child/Path:Type.field\"");
            return false;
        }
        std::string path = key.substr(0, colon);
        std::string type = key.substr(colon + 1, dot - colon - 1);
        std::string fieldName = key.substr(dot + 1);
        // Nothing before the colon means the instance's own root.
        Transform* t = path.empty() ? &root.transform() : root.transform().Find(path);
        if (!t) {
            Error("no child '" + path + "' in the template");
            return false;
        }
        Component* c = t->gameObject().GetComponent(type);
        const FieldInfo* f = c && c->Type() ? c->Type()->FindField(fieldName) : nullptr;
        if (!c || !f) {
            Error(!c ? "no component '" + type + "' there" : "unknown field");
            return false;
        }
        // Drops the requests the template queued for this field before the new value is read.
        // Doing it afterwards would also drop the request the override itself may queue.
        std::erase_if(deferred_, [&](const Deferred& d) { return d.component == c && d.field == fieldName; });
        currentComponent_ = c;
        currentField_ = fieldName;
        // A reference in the value is queued with this builder's scope, so its path is resolved in
        // the document that holds the override, not in the template.
        bool ok = f->read(*c, value, *this);
        if (!ok && error_.empty()) Error("bad value");
        if (!ok) return false;
    }
    field_.clear();
    return true;
}

// Whether one more object fits the load's bounds; the object builds itself recursively, so the depth bound
// also bounds the stack.
bool SceneBuilder::Admit(const std::string& parentPath, const std::string& name) {
    // Level has already counted this object, so a root is at depth 1; depth 128 passes and 129
    // fails.
    if (objectDepth_ > SceneLoader::kMaxObjectDepth) {
        objectPath_ = parentPath;
        Error("objects nest deeper than " + std::to_string(SceneLoader::kMaxObjectDepth) + " levels");
        return false;
    }
    // The counter is shared by nested builders, so many small templates add up: the 20000th object
    // passes, the next one fails.
    if (++budget_.objects > SceneLoader::kMaxObjectsPerLoad) {
        if (error_.empty()) {
            // Written without Error because the message starts with the file the load began from,
            // while the limit may be reached inside a template's file.
            error_ = budget_.file + ": builds more than " + std::to_string(SceneLoader::kMaxObjectsPerLoad) +
                     " objects in one load (reached at object '" +
                     (parentPath.empty() ? name : parentPath + "/" + name) + "' of " + file_ + ")";
        }
        return false;
    }
    return true;
}

// Builds one object and, recursively, its children. It returns null with the error set on failure;
// objects built up to then stay in out, and the caller has to discard them.
SceneObject* SceneBuilder::BuildObject(const json& j, Transform* parent, BuiltObjects& out,
                                       const std::string& parentPath) {
    // Counts the depth down again on every return path, including the early error returns.
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(++d) {}
        ~Level() { --depth; }
    } level(objectDepth_);
    if (!j.is_object()) {
        objectPath_ = parentPath;
        Error("an object must be a JSON object");
        return nullptr;
    }
    // A missing name becomes "Object". A name of the wrong type does too, just long enough to give
    // the error below a path.
    std::string name = j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : "Object";
    objectPath_ = parentPath.empty() ? name : parentPath + "/" + name;
    field_.clear();
    if (j.contains("name") && !j["name"].is_string()) {
        field_ = "name";
        Error("expected a string");
        return nullptr;
    }
    SceneObject* o = nullptr;

    if (auto t = j.find("template"); t != j.end()) {
        // An instance of a template, built in its own reference scope.
        if (!t->is_string()) {
            field_ = "template";
            Error("expected a template name");
            return nullptr;
        }
        std::string templateError;
        const json* doc = world_.content().Template(t->get<std::string>(), &templateError);
        // Inside the template limit, a null document is reported with the library's own error text
        // if it gave one, otherwise as an unknown template.
        if (!doc || templateDepth_ >= kMaxTemplateDepth) {
            field_ = "template";
            Error(!templateError.empty() ? templateError
                  : doc                  ? "templates nest too deep"
                                         : "unknown template '" + t->get<std::string>() + "'");
            return nullptr;
        }
        // The template's root takes this object's place, at this depth.
        SceneBuilder inner(world_, world_.content().FileFor("templates/" + t->get<std::string>()),
                           fromSceneFile_, budget_, templateDepth_ + 1, objectDepth_ - 1);
        BuiltObjects innerOut;
        SceneObject* root = nullptr;
        if (!inner.BuildTemplateRoot(*doc, innerOut, root)) {
            // Taken over as it is, since the inner text already names the template's file, object
            // and field.
            error_ = inner.error();
            return nullptr;
        }
        // These requests keep the template's scope through their shared pointer, so their paths
        // still start at the template's root after the inner builder is gone.
        for (auto& d : inner.deferred_)
            deferred_.push_back(std::move(d));
        // The parent's entry is already in the list, so appending keeps parents before children.
        for (auto& owned : innerOut.owned)
            out.owned.push_back(std::move(owned));
        o = root;
        // Only an explicit name replaces the one from the template; the default "Object" must not.
        if (j.contains("name")) o->name = name;
        objectPath_ = parentPath.empty() ? o->name : parentPath + "/" + o->name;
        // Links both directions here, because the inner builder made this object as a root without
        // a parent.
        if (parent) {
            o->transform().parent_ = parent;
            parent->children_.push_back(&o->transform());
        }
    } else {
        // Checked before the object is created. A template instance skips this branch, as its root
        // is counted by the inner builder.
        if (!Admit(parentPath, name)) return nullptr;
        auto owned = WorldInternals::NewObject(world_, name, fromSceneFile_);
        o = owned.get();
        out.owned.push_back(std::move(owned));
        if (parent) {
            o->transform().parent_ = parent;
            parent->children_.push_back(&o->transform());
        }
    }

    if (auto it = j.find("tag"); it != j.end()) {
        field_ = "tag";
        if (!it->is_string()) {
            Error("expected a string");
            return nullptr;
        }
        o->SetTag(*it);
    }
    if (auto it = j.find("layer"); it != j.end()) {
        field_ = "layer";
        // Stays -1 for a value of another type or an integer out of range, so the range test below
        // rejects them all in one place.
        int layer = -1;
        if (it->is_string()) {
            layer = world_.NameToLayer(it->get<std::string>());
        } else if (it->is_number_integer()) {
            // An unsigned value is compared in its own type, as a huge one could turn negative
            // when read as signed. 31 fits; 32 and -1 do not.
            const bool fits = it->is_number_unsigned()
                                  ? it->get<std::uint64_t>() < 32
                                  : it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() < 32;
            if (fits) layer = static_cast<int>(it->get<std::int64_t>());
        }
        if (layer < 0 || layer >= 32) {
            // A list or record is not printed: it may nest deeply.
            Error("unknown layer " +
                  (it->is_primitive() ? it->dump() : std::string("(") + it->type_name() + ")"));
            return nullptr;
        }
        o->layer = layer;
    }
    if (auto it = j.find("active"); it != j.end()) {
        field_ = "active";
        if (!FieldCodec<bool>::Read(*it, o->activeSelf_, *this)) return nullptr;
    }
    if (!ReadPose(j, *o)) return nullptr;
    // Components come before "set", so overrides can reach both the template's components and
    // those listed on this object. Children come last, so override paths do not see the ones this
    // document adds.
    if (auto it = j.find("components"); it != j.end() && !ReadComponents(*it, *o)) return nullptr;
    if (auto it = j.find("set"); it != j.end() && !ApplyOverrides(*it, *o)) return nullptr;
    if (auto it = j.find("children"); it != j.end()) {
        if (!it->is_array()) {
            field_ = "children";
            Error("expected a list of objects");
            return nullptr;
        }
        // Copied because building a child overwrites objectPath_; it is put back after the loop so
        // that later errors name this object again.
        std::string myPath = objectPath_;
        for (const json& child : *it) {
            if (!BuildObject(child, &o->transform(), out, myPath)) return nullptr;
        }
        objectPath_ = myPath;
    }
    static const char* known[] = {"name",  "tag",        "layer",    "active",   "position", "rotation",
                                  "scale", "components", "children", "template", "set",      "comment"};
    // A misspelled key fails the load instead of being ignored. "comment" is accepted and not
    // read.
    for (const auto& [key, value] : j.items()) {
        if (std::find(std::begin(known), std::end(known), key) == std::end(known)) {
            field_ = key;
            Error("unknown object key");
            return nullptr;
        }
    }
    return o;
}

// Builds the top-level objects in list order. An empty list is a valid scene, and references
// between roots may point either way because they are resolved later.
bool SceneBuilder::BuildSceneRoots(const json& doc, BuiltObjects& out) {
    scope_ = std::make_shared<Scope>();
    scope_->isScene = true;
    scope_->sceneRoots = &sceneRoots_;
    if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array()) {
        objectPath_ = "";
        Error("a scene needs an \"objects\" list");
        return false;
    }
    for (const json& j : doc["objects"]) {
        SceneObject* root = BuildObject(j, nullptr, out, "");
        if (!root) return false;
        sceneRoots_.push_back(root);
        out.roots.push_back(root);
    }
    return true;
}

// Makes a fresh scope for the template and fills in its root after the build, when the pointer is
// known.
bool SceneBuilder::BuildTemplateRoot(const json& doc, BuiltObjects& out, SceneObject*& outRoot) {
    scope_ = std::make_shared<Scope>();
    SceneObject* root = BuildObject(doc, nullptr, out, "");
    if (!root) return false;
    scope_->templateRoot = root;
    outRoot = root;
    out.roots.push_back(root);
    return true;
}

// Finds the object a path names within one scope, or null. It gives a meaningful answer only after
// the scope's roots have been filled in.
SceneObject* SceneBuilder::Resolve(const Scope& scope, const std::string& path) const {
    if (scope.isScene) {
        auto slash = path.find('/');
        std::string first = path.substr(0, slash);
        for (SceneObject* r : *scope.sceneRoots) {
            if (r->name != first) continue;
            if (slash == std::string::npos) return r;
            // Roots may share a name, so a failed lookup moves on to the next one. With two roots
            // "Door" of which the second has a "Handle", "Door/Handle" finds the second.
            if (Transform* t = r->transform().Find(path.substr(slash + 1))) return &t->gameObject();
        }
        return nullptr;
    }
    if (path.empty() || path == ".") return scope.templateRoot;
    Transform* t = scope.templateRoot->transform().Find(path);
    return t ? &t->gameObject() : nullptr;
}

// Assigns the queued references and stops at the first problem. Requests from nested templates are
// in the same list, so one call on the outermost builder covers the load.
bool SceneBuilder::ResolveAll() {
    for (Deferred& d : deferred_) {
        SceneObject* target = nullptr;
        const json& r = d.ref;
        std::string problem;
        // A null reference is valid: assign still runs, with a null target.
        if (r.is_null()) {
        } else if (r.is_string() || (r.is_object() && r.contains("ref") && r["ref"].is_string())) {
            std::string path = r.is_string() ? r.get<std::string>() : r["ref"].get<std::string>();
            target = Resolve(*d.scope, path);
            if (!target) problem = "dangling reference '" + path + "'";
        } else if (r.is_object() && r.contains("id") && r["id"].is_number_integer()) {
            // An id is looked up in the world instead of the scope. Writer produces this form for
            // targets outside the tree it serializes.
            target = world_.FindById(r["id"].get<int>());
        } else {
            problem = "a reference is {\"ref\": \"path\"} or null";
        }
        if (problem.empty()) problem = d.assign(target);
        if (!problem.empty()) {
            if (error_.empty()) error_ = d.where + ": " + problem;
            return false;
        }
    }
    return true;
}

// Writes a live tree in the form BuildTemplateRoot reads. References are relative to root_,
// however deep the component holding them is.
class Writer final : public FieldWriteContext {
  public:
    explicit Writer(const SceneObject& root) : root_(root) {}
    json ObjectRef(const SceneObject* o) override {
        if (!o) return nullptr;
        // An empty path is what Resolve reads as the template's root.
        if (o == &root_) return json{{"ref", ""}};
        if (o->transform().IsChildOf(root_.transform())) {
            std::string path;
            // Climbs from the target to the root, putting each name in front. For Hand below Arm
            // below the root the path goes from "Hand" to "Arm/Hand"; the root's own name is left
            // out.
            for (const Transform* t = &o->transform(); t != &root_.transform(); t = t->parent()) {
                path = path.empty() ? t->gameObject().name : t->gameObject().name + "/" + path;
            }
            return json{{"ref", path}};
        }
        return json{{"id", o->GetInstanceID()}};
    }
    json Object(const SceneObject& o) {
        json j;
        j["name"] = o.name;
        j["tag"] = o.tag();
        j["layer"] = o.layer;
        j["active"] = o.ActiveSelf();
        const Transform& t = o.transform();
        Vector3 p = t.localPosition(), s = t.localScale();
        Quaternion q = t.localRotation();
        j["position"] = {p.x, p.y, p.z};
        j["rotation"] = {q.x, q.y, q.z, q.w};
        j["scale"] = {s.x, s.y, s.z};
        json comps = json::array();
        for (const auto& c : o.components()) {
            // A component without type information has no name or field list to write, and one no
            // longer alive does not belong in the document.
            if (!c->Type() || !c->IsAlive()) continue;
            json cj;
            cj["type"] = c->Type()->name;
            cj["enabled"] = c->Enabled();
            for (const FieldInfo& f : c->Type()->fields)
                f.write(*c, cj[f.name], *this);
            comps.push_back(std::move(cj));
        }
        j["components"] = std::move(comps);
        json children = json::array();
        for (const Transform* child : t.children())
            children.push_back(Object(child->gameObject()));
        j["children"] = std::move(children);
        return j;
    }

  private:
    const SceneObject& root_;
};

/// Field values of one live component for another: references by instance id, resolved at once.
class FieldCopier final : public FieldReadContext, public FieldWriteContext {
  public:
    explicit FieldCopier(World& world) : world_(world) {}
    json ObjectRef(const SceneObject* o) override { return o ? json{{"id", o->GetInstanceID()}} : json(); }
    void Error(std::string message) override {
        if (error_.empty()) error_ = std::move(message);
    }
    // Both components are live, so the target is looked up at once and nothing is left to resolve
    // later.
    void DeferObject(const json& ref, std::function<std::string(SceneObject*)> assign) override {
        SceneObject* target =
            ref.is_object() && ref.contains("id") ? world_.FindById(ref["id"].get<int>()) : nullptr;
        std::string problem = assign(target);
        if (!problem.empty()) Error(problem);
    }
    const ContentLibrary& content() const override { return world_.content(); }
    void EnterField(std::string) override {}
    void LeaveField() override {}
    const std::string& error() const { return error_; }

  private:
    World& world_;
    std::string error_;
};

}  // namespace detail

// Writes each field to JSON and reads it back into the target. A failure leaves the fields copied
// so far in place, so the caller should discard the target, as AddCopyOf does.
bool SceneLoader::CopyFields(const Component& source, Component& target, std::string& outError) {
    if (!source.Type() || source.Type() != target.Type()) {
        outError = "the components are not of one class";
        return false;
    }
    // Uses the source's world, because the target may not be attached to an object yet.
    detail::FieldCopier copier(source.world());
    for (const FieldInfo& f : source.Type()->fields) {
        json value;
        f.write(source, value, copier);
        if (!f.read(target, value, copier)) {
            outError = "field '" + f.name + "': " + copier.error();
            return false;
        }
    }
    // A reader can succeed although a reference it passed to DeferObject was refused; that problem
    // shows up only in the copier's error.
    if (!copier.error().empty()) {
        outError = copier.error();
        return false;
    }
    return true;
}

// Returns false with outError set on failure, and out may then hold a partial scene. References
// are resolved only if the build succeeded.
bool SceneLoader::BuildScene(World& world, const json& doc, const std::string& file, BuiltObjects& out,
                             std::string& outError) {
    detail::LoadBudget budget{file};
    detail::SceneBuilder b(world, file, true, budget);
    if (!b.BuildSceneRoots(doc, out) || !b.ResolveAll()) {
        outError = b.error();
        return false;
    }
    return true;
}

// Like BuildScene for a single root. fromSceneFile is handed on to each object created, including
// those of nested templates.
bool SceneLoader::BuildTemplate(World& world, const json& doc, const std::string& file, bool fromSceneFile,
                                BuiltObjects& out, std::string& outError) {
    detail::LoadBudget budget{file};
    detail::SceneBuilder b(world, file, fromSceneFile, budget);
    SceneObject* root = nullptr;
    if (!b.BuildTemplateRoot(doc, out, root) || !b.ResolveAll()) {
        outError = b.error();
        return false;
    }
    return true;
}

json SceneLoader::Serialize(const SceneObject& root) {
    detail::Writer w(root);
    return w.Object(root);
}

}  // namespace rs
