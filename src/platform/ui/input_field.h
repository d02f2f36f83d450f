// A one-line text entry. A pointer down focuses it (and takes the focus from any other field); typed text
// goes to the focused field. Backspace deletes the last character; Return or keypad Enter submits
// (`onSubmit`, then `onEndEdit`) and ends the editing; focusing something else ends it too (`onEndEdit`).
// Typed and set text is cleaned: control characters and invalid UTF-8 are dropped, `characterLimit` (in
// characters, 0 for none) is kept, and the number content types accept only what forms a number.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/selectable.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_event.h"

namespace rs {

enum class InputContentType { Standard, IntegerNumber, DecimalNumber, Alphanumeric, Password };
std::span<const char* const> EnumNames(InputContentType*);

class InputField : public Selectable {
  public:
    static void Reflect(TypeBuilder<InputField>& t);

    int characterLimit = 0;
    InputContentType contentType = InputContentType::Standard;
    /// The label that shows the text (as "*" per character for passwords).
    Ref<Text> textComponent;
    /// Shown only while the text is empty.
    Ref<Graphic> placeholder;
    UiEvent<std::string> onValueChanged;
    UiEvent<std::string> onEndEdit;
    UiEvent<std::string> onSubmit;

    const std::string& text() const { return text_; }
    /// Sets the cleaned text; notifies onValueChanged when it changes.
    void SetText(std::string_view text);
    void SetTextWithoutNotify(std::string_view text);
    /// Appends typed text (cleaned, within the limit), as the keyboard does.
    void Type(std::string_view utf8);
    /// Deletes the last character.
    void Backspace();
    /// Runs onSubmit and onEndEdit with the text and ends the editing.
    void Submit();
    bool IsFocused() const;
    void Focus();

    void Awake() override;
    void OnDisable() override;
    void OnPointerDown(const PointerEventData& e) override;

  private:
    friend class UiSystem;
    void Apply(std::string text, bool notify);
    void UpdateVisuals();
    std::string text_;
};

}  // namespace rs
