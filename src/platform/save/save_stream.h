// The older save package's typed writer and reader: a sequence of tagged values, read back in the order they
// were written, and the `SaveType_` records that fix what is written for an object of one class.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/core/date_time_codec.h"
#include "platform/core/quaternion.h"
#include "platform/core/vector2.h"
#include "platform/core/vector3.h"

namespace rs {

class SaveWriter {
  public:
    void WriteBoolean(bool v) { Put("Boolean", v); }
    void WriteInt32(std::int32_t v) { Put("Int32", v); }
    void WriteInt64(std::int64_t v) { Put("Int64", v); }
    void WriteSingle(float v) { Put("Single", v); }
    void WriteString(std::string_view v) { Put("String", v); }
    /// An engine enumeration, by its number.
    void WriteEnum(int v) { Put("Enum", v); }
    void WriteVector3(const Vector3& v) { Put("Vector3", nlohmann::json::array({v.x, v.y, v.z})); }

    /// Writes `value` with the record type `Record` (Record::Write).
    template <class Record>
    void Write(const typename Record::Type& value) {
        Record::Write(*this, value);
    }

    const nlohmann::json& items() const { return items_; }

  private:
    void Put(const char* tag, nlohmann::json value) { items_.push_back(nlohmann::json::array({tag, value})); }
    nlohmann::json items_ = nlohmann::json::array();
};

/// Reads the values in the order they were written. A value of another type, a number out of range or the
/// end of the stream fails the reader: that read and every later one give the type's zero and `error()` says
/// what was wrong first.
class SaveReader {
  public:
    explicit SaveReader(const nlohmann::json& items) : items_(items) {}

    bool ReadBoolean();
    std::int32_t ReadInt32();
    std::int64_t ReadInt64();
    float ReadSingle();
    std::string ReadString();
    int ReadEnum();
    Vector3 ReadVector3();

    /// Reads into `out` with the record type `Record` (Record::Read).
    template <class Record>
    void Read(typename Record::Type& out) {
        Record::Read(*this, out);
    }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    /// True when every value has been read.
    bool atEnd() const { return next_ >= ItemCount(); }

  private:
    const nlohmann::json* Take(const char* tag);
    std::size_t ItemCount() const { return items_.is_array() ? items_.size() : 0; }
    void Fail(std::string message);

    const nlohmann::json& items_;
    std::size_t next_ = 0;
    std::string error_;
};

// Records of the engine's value types.
struct SaveType_Boolean {
    using Type = bool;
    static void Write(SaveWriter&, const bool&) {}
    static void Read(SaveReader&, bool& out) { out = false; }
};
struct SaveType_Int32 {
    using Type = int;
    static void Write(SaveWriter&, const int&) {}
    static void Read(SaveReader&, int& out) { out = 0; }
};
struct SaveType_Vector2 {
    using Type = Vector2;
    static void Write(SaveWriter&, const Vector2&) {}
    static void Read(SaveReader&, Vector2& out) { out = Vector2{}; }
};
struct SaveType_Vector3 {
    using Type = Vector3;
    static void Write(SaveWriter&, const Vector3&) {}
    static void Read(SaveReader&, Vector3& out) { out = Vector3{}; }
};
struct SaveType_DateTime {
    using Type = DateTime;
    static void Write(SaveWriter& w, const DateTime& t) { w.WriteInt64(t.Ticks()); }
    static void Read(SaveReader& r, DateTime& out) { out = DateTime(r.ReadInt64()); }
};
struct SaveType_Quaternion {
    using Type = Quaternion;
    static void Write(SaveWriter& w, const Quaternion& q) { w.WriteVector3(q.eulerAngles()); }
    static void Read(SaveReader& r, Quaternion& out) { out = Quaternion::Euler(r.ReadVector3()); }
};

/// The records registered with the package, by the field type name they serve (as the class registry names
/// field types), so that the auto-save manager can write a persisted field of that type.
class SaveRecords {
  public:
    struct Entry {
        /// Writes the field's value (its scene-data form) with the record; false when the value does not fit.
        std::function<bool(SaveWriter&, const nlohmann::json&)> write;
        /// Reads a value with the record into its scene-data form.
        std::function<nlohmann::json(SaveReader&)> read;
    };

    static SaveRecords& Global();
    /// Registers `Record` for fields whose type is named `typeName`; a later registration replaces it.
    template <class Record>
    bool Register(std::string typeName);
    const Entry* Find(std::string_view typeName) const;

  private:
    std::map<std::string, Entry, std::less<>> entries_;
};

/// A read context for plain values (no object references): keeps the first error.
class PlainFieldContext final : public FieldReadContext {
  public:
    void Error(std::string message) override {
        if (error.empty()) error = std::move(message);
    }
    void DeferObject(const nlohmann::json&, std::function<std::string(SceneObject*)>) override {
        Error("a saved value cannot refer to a scene object");
    }
    const ContentLibrary& content() const override;
    void EnterField(std::string) override {}
    void LeaveField() override {}
    std::string error;
};

class PlainFieldWriteContext final : public FieldWriteContext {
  public:
    nlohmann::json ObjectRef(const SceneObject*) override { return nullptr; }
};

template <class Record>
bool SaveRecords::Register(std::string typeName) {
    using T = typename Record::Type;
    Entry e;
    e.write = [](SaveWriter& w, const nlohmann::json& j) {
        T value{};
        PlainFieldContext ctx;
        if (!FieldCodec<T>::Read(j, value, ctx)) return false;
        Record::Write(w, value);
        return true;
    };
    e.read = [](SaveReader& r) {
        T value{};
        Record::Read(r, value);
        nlohmann::json j;
        PlainFieldWriteContext ctx;
        FieldCodec<T>::Write(value, j, ctx);
        return j;
    };
    entries_[std::move(typeName)] = std::move(e);
    return true;
}

}  // namespace rs
