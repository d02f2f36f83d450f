/*
 * Reads tagged values back one at a time and keeps the registry of records by type name. The typed
 * reads go through Take, which steps past the next [tag, value] pair and returns the value or
 * null; the read then checks the value's form and range. The first failure is stored and stops all
 * further taking, so a caller may read a whole sequence and ask failed once at the end. The reader
 * only refers to the items, which must outlive it.
 */
#include "platform/save/save_stream.h"

#include <cmath>
#include <limits>

#include "platform/core/content_library.h"

namespace rs {

namespace {

[[maybe_unused]] const bool kEngineRecordsRegistered = [] {
    SaveRecords& records = SaveRecords::Global();
    records.Register<SaveType_DateTime>(FieldCodec<DateTime>::Name());
    records.Register<SaveType_Vector2>(FieldCodec<Vector2>::Name());
    records.Register<SaveType_Vector3>(FieldCodec<Vector3>::Name());
    records.Register<SaveType_Quaternion>(FieldCodec<Quaternion>::Name());
    return true;
}();

}  // namespace

const ContentLibrary& PlainFieldContext::content() const {
    static const ContentLibrary empty;
    return empty;
}

SaveRecords& SaveRecords::Global() {
    // Built on the first call, so registrations made by static initializers in different source
    // files find it ready, whatever their order.
    static SaveRecords records;
    return records;
}

const SaveRecords::Entry* SaveRecords::Find(std::string_view typeName) const {
    auto it = entries_.find(typeName);
    return it == entries_.end() ? nullptr : &it->second;
}

void SaveReader::Fail(std::string message) {
    // The reader counts as failed once this text is non-empty, so the message must not be empty.
    if (error_.empty()) error_ = std::move(message);
}

const nlohmann::json* SaveReader::Take(const char* tag) {
    if (failed()) return nullptr;
    if (next_ >= ItemCount()) {
        Fail(std::string("expected a ") + tag + " after the last value");
        return nullptr;
    }
    // The index moves on before the checks, so messages count from 1: a bad first item is "value
    // 1".
    const nlohmann::json& item = items_[next_++];
    if (!item.is_array() || item.size() != 2 || !item[0].is_string()) {
        Fail("value " + std::to_string(next_) + " is not a tagged value");
        return nullptr;
    }
    if (item[0].get_ref<const std::string&>() != tag) {
        Fail("value " + std::to_string(next_) + " is a " + item[0].get<std::string>() + ", not a " + tag);
        return nullptr;
    }
    return &item[1];
}

bool SaveReader::ReadBoolean() {
    const nlohmann::json* v = Take("Boolean");
    if (v && v->is_boolean()) return v->get<bool>();
    if (v) Fail("value " + std::to_string(next_) + " is not true or false");
    return false;
}

std::int64_t SaveReader::ReadInt64() {
    const nlohmann::json* v = Take("Int64");
    // A number held as unsigned is compared as unsigned: 9223372036854775808 is one above
    // INT64_MAX and is refused here instead of turning negative.
    if (v && v->is_number_integer() && !(v->is_number_unsigned() && v->get<std::uint64_t>() > INT64_MAX))
        return v->get<std::int64_t>();
    if (v) Fail("value " + std::to_string(next_) + " is not a 64-bit whole number");
    return 0;
}

namespace {
// Gives v when it is a whole number from min to max; otherwise ok is false and the result is 0.
// The unsigned branch does not look at min, so min must not be above 0, nor max below it. With the
// 32-bit limits, 2147483648 is refused.
std::int64_t IntIn(const nlohmann::json* v, std::int64_t min, std::int64_t max, bool& ok) {
    ok = false;
    if (!v || !v->is_number_integer()) return 0;
    if (v->is_number_unsigned()) {
        ok = v->get<std::uint64_t>() <= static_cast<std::uint64_t>(max);
    } else {
        ok = v->get<std::int64_t>() >= min && v->get<std::int64_t>() <= max;
    }
    return ok ? v->get<std::int64_t>() : 0;
}
}  // namespace

std::int32_t SaveReader::ReadInt32() {
    const nlohmann::json* v = Take("Int32");
    bool ok = false;
    const std::int64_t n = IntIn(v, INT32_MIN, INT32_MAX, ok);
    // A null v means that Take has already recorded the reason, so only a value that was there is
    // reported here.
    if (v && !ok) Fail("value " + std::to_string(next_) + " is not a 32-bit whole number");
    return static_cast<std::int32_t>(n);
}

int SaveReader::ReadEnum() {
    const nlohmann::json* v = Take("Enum");
    bool ok = false;
    const std::int64_t n = IntIn(v, INT32_MIN, INT32_MAX, ok);
    if (v && !ok) Fail("value " + std::to_string(next_) + " is not an enumeration value");
    return static_cast<int>(n);
}

float SaveReader::ReadSingle() {
    const nlohmann::json* v = Take("Single");
    if (v && v->is_number()) {
        const double d = v->get<double>();
        // Tested as a double, because converting a value beyond float's range is undefined; 1e39
        // is refused.
        if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max())
            return static_cast<float>(d);
    }
    if (v) Fail("value " + std::to_string(next_) + " is not a 32-bit real number");
    return 0.0f;
}

std::string SaveReader::ReadString() {
    const nlohmann::json* v = Take("String");
    if (v && v->is_string()) return v->get<std::string>();
    if (v) Fail("value " + std::to_string(next_) + " is not text");
    return {};
}

Vector3 SaveReader::ReadVector3() {
    const nlohmann::json* v = Take("Vector3");
    // The size is tested before the elements are indexed, so a shorter array fails cleanly.
    if (v && v->is_array() && v->size() == 3 && (*v)[0].is_number() && (*v)[1].is_number() &&
        (*v)[2].is_number()) {
        Vector3 out{(*v)[0].get<float>(), (*v)[1].get<float>(), (*v)[2].get<float>()};
        if (std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z)) return out;
    }
    if (v) Fail("value " + std::to_string(next_) + " is not three real numbers");
    return {};
}

}  // namespace rs
