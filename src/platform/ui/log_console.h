// The in-game log viewer: the newest entries of the world's log over the lower part of the screen, one
// line each, coloured by level (information white, warnings yellow, errors red). "Log: older" and
// "Log: newer" page through the kept entries, "Log: latest" follows the newest again, "Log: hide" folds it
// to one "Log" button. Paged back, the view stays on the same entries while new ones arrive. It draws with
// the overlay, so it works headless and scripts can press its buttons.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/color.h"
#include "platform/core/component.h"
#include "platform/core/type_builder_fwd.h"

namespace rs {

class LogConsole : public Component {
  public:
    static void Reflect(TypeBuilder<LogConsole>& t);

    /// Share of the screen's height the console covers, at the bottom.
    float heightFraction = 0.4f;
    /// Longer lines are cut to this many bytes (at a character boundary) and end in "...".
    int maxLineLength = 160;
    bool folded = false;

    static constexpr Color kInfoColor{0.9f, 0.9f, 0.9f, 1.0f};
    static constexpr Color kWarningColor{1.0f, 0.85f, 0.2f, 1.0f};
    static constexpr Color kErrorColor{1.0f, 0.35f, 0.3f, 1.0f};
    static constexpr Color kBackground{0.0f, 0.0f, 0.0f, 0.7f};

    /// Entries skipped from the newest (0 follows the newest).
    std::size_t scroll() const { return scroll_; }
    /// Lines of entries that fit on the screen now.
    std::size_t LinesShown() const;

    void OnEnable() override;
    void Update() override;

  private:
    std::size_t scroll_ = 0;
    std::uint64_t seen_ = 0;
};

}  // namespace rs
