/*
 * Keeps the text of an entry field clean and its labels in step. Set, typed and initially loaded
 * text passes through `Filtered`, which works on whole UTF-8 characters; changes made after Awake
 * then go through `Apply`, which stores the text, refreshes the labels and notifies if asked.
 * Focus is held by the UiSystem, not by the field, so at most one field has it.
 */
#include "platform/ui/input_field.h"

#include <cctype>

#include "platform/core/scene_object.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

std::span<const char* const> EnumNames(InputContentType*) {
    // Listed in the order of the InputContentType enumerators; change both together.
    static constexpr const char* names[] = {"Standard", "IntegerNumber", "DecimalNumber", "Alphanumeric",
                                            "Password"};
    return names;
}

void InputField::Reflect(TypeBuilder<InputField>& t) {
    t.Inherit<Selectable>()
        .Field("text", &InputField::text_)
        .Field("characterLimit", &InputField::characterLimit)
        .Field("contentType", &InputField::contentType)
        .Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder)
        .Field("onValueChanged", &InputField::onValueChanged)
        .Field("onEndEdit", &InputField::onEndEdit)
        .Field("onSubmit", &InputField::onSubmit);
}
RS_COMPONENT(InputField)

namespace {

/// Length of the UTF-8 sequence starting at `s[i]` and its code point; 0 when it is not valid UTF-8.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& outCode) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    // The high bits of the first byte give the length. For C3 A9, C3 >> 5 is 6, so the length is 2
    // and the code is (3 << 6) | 0x29 = 0xE9.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    char32_t code = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // `kMin` is indexed by length: C0 80 decodes to 0 in two bytes, below 0x80, and is refused as
    // overlong.
    if (code < kMin[len] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    outCode = code;
    return len;
}

std::size_t CountChars(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // Continuation bytes (10xxxxxx) are not counted, so a two-byte letter counts once.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

}  // namespace

// Equal text returns early, with no refresh and no event. The field and its labels are already
// updated when handlers run.
void InputField::Apply(std::string text, bool notify) {
    if (text == text_) return;
    text_ = std::move(text);
    UpdateVisuals();
    if (notify) onValueChanged.Invoke(text_);
}

namespace {

// Appends the acceptable characters of `add` to `base` for the content type and character limit.
std::string Filtered(std::string base, std::string_view add, InputContentType type, int limit) {
    // `base` is taken as it is, even if it already exceeds the limit; only `add` is checked.
    std::size_t count = CountChars(base);
    for (std::size_t i = 0; i < add.size();) {
        char32_t code = 0;
        std::size_t len = DecodeUtf8(add, i, code);
        if (len == 0) {
            // Skips a single byte, so decoding resumes at the next valid character after a broken
            // sequence.
            ++i;
            continue;
        }
        std::string_view piece = add.substr(i, len);
        i += len;
        if (code < 0x20 || (code >= 0x7F && code < 0xA0)) continue;
        if (limit > 0 && count >= static_cast<std::size_t>(limit)) break;
        bool digit = code >= '0' && code <= '9';
        bool ok = true;
        switch (type) {
            case InputContentType::IntegerNumber:
                ok = digit || (code == '-' && base.empty());
                break;
            case InputContentType::DecimalNumber:
                // The tests look at what was accepted so far: "1-2.3.4" becomes "12.34". A lone
                // "-" or "." passes, so readers of the text must expect an unfinished number.
                ok = digit || (code == '-' && base.empty()) ||
                     (code == '.' && base.find('.') == std::string::npos);
                break;
            case InputContentType::Alphanumeric:
                // The range test must come first, since `isalpha` is undefined for values beyond
                // an unsigned char.
                ok = digit || (code < 0x80 && std::isalpha(static_cast<int>(code)));
                break;
            case InputContentType::Standard:
            case InputContentType::Password:
                break;
        }
        if (!ok) continue;
        base.append(piece);
        ++count;
    }
    return base;
}

}  // namespace

void InputField::SetText(std::string_view text) {
    Apply(Filtered({}, text, contentType, characterLimit), true);
}

void InputField::SetTextWithoutNotify(std::string_view text) {
    Apply(Filtered({}, text, contentType, characterLimit), false);
}

void InputField::Type(std::string_view utf8) {
    if (!IsInteractable()) return;
    Apply(Filtered(text_, utf8, contentType, characterLimit), true);
}

void InputField::Backspace() {
    if (!IsInteractable() || text_.empty()) return;
    std::string next = text_;
    std::size_t end = next.size() - 1;
    // Steps back to the character's first byte: in 61 C3 A9, `end` moves from 2 to 1 and only 61
    // remains.
    while (end > 0 && (static_cast<unsigned char>(next[end]) & 0xC0) == 0x80)
        --end;
    next.erase(end);
    Apply(std::move(next), true);
}

void InputField::Submit() {
    if (UiSystem* ui = world().FindSystem<UiSystem>()) ui->DropFocus(*this);
    // A copy, so both events receive the same text even if an `onSubmit` handler changes the
    // field.
    std::string text = text_;
    onSubmit.Invoke(text);
    onEndEdit.Invoke(text);
}

bool InputField::IsFocused() const {
    const UiSystem* ui = world().FindSystem<UiSystem>();
    return ui && ui->focusedInputField() == this;
}

void InputField::Focus() {
    world().System<UiSystem>().Focus(this);
}

void InputField::Awake() {
    Selectable::Awake();
    // The reflected `text` field is written straight to `text_`, past the filter, so it is cleaned
    // here, without an event.
    text_ = Filtered({}, text_, contentType, characterLimit);
    UpdateVisuals();
}

void InputField::OnDisable() {
    Selectable::OnDisable();
    if (UiSystem* ui = world().FindSystem<UiSystem>()) ui->DropFocus(*this);
}

void InputField::OnPointerDown(const PointerEventData& e) {
    Selectable::OnPointerDown(e);
    // A field that is not interactable does not take the focus.
    if (IsInteractable()) Focus();
}

// Has to run after each change to `text_`, as the labels do not follow it by themselves. A
// password shows one star per character, not per byte.
void InputField::UpdateVisuals() {
    if (textComponent) {
        textComponent->text =
            contentType == InputContentType::Password ? std::string(CountChars(text_), '*') : text_;
    }
    if (placeholder) placeholder->SetEnabled(text_.empty());
}

}  // namespace rs
