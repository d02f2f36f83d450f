/*
 * Draws the log panel anew on each Update and handles its buttons in the same pass. Update first
 * corrects scroll_ for entries written since the last pass, then clamps it, draws the buttons,
 * which may move it, and finally lists the entries from the resulting position.
 */
#include "platform/ui/log_console.h"

#include <algorithm>
#include <string>

#include "platform/core/log.h"
#include "platform/core/type_builder.h"
#include "platform/core/world.h"
#include "platform/ui/ui_system.h"

namespace rs {

namespace {

Color LevelColor(LogLevel level) {
    switch (level) {
        case LogLevel::Warning:
            return LogConsole::kWarningColor;
        case LogLevel::Error:
            return LogConsole::kErrorColor;
        case LogLevel::Info:
            break;
    }
    return LogConsole::kInfoColor;
}

/// Cuts at a UTF-8 character boundary, so that no half character reaches the renderer.
std::string Shortened(const std::string& line, int maxLength) {
    // At least 4, so that one byte remains beside the three dots. With 160, up to 157 bytes of the
    // line are kept.
    const std::size_t limit = static_cast<std::size_t>(std::max(maxLength, 4));
    if (line.size() <= limit) return line;
    std::size_t cut = limit - 3;
    // Bytes of the form 10xxxxxx continue a UTF-8 character; stepping back to one that does not
    // makes the cut fall before a whole character.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
        --cut;
    return line.substr(0, cut) + "...";
}

}  // namespace

void LogConsole::Reflect(TypeBuilder<LogConsole>& t) {
    t.Field("heightFraction", &LogConsole::heightFraction)
        .Field("maxLineLength", &LogConsole::maxLineLength)
        .Field("folded", &LogConsole::folded);
}
RS_COMPONENT(LogConsole)

void LogConsole::OnEnable() {
    scroll_ = 0;
    // Taking the current count as the baseline keeps entries written while disabled from shifting
    // the view.
    seen_ = world().log().Written();
}

std::size_t LogConsole::LinesShown() const {
    const float height = world().System<UiSystem>().screenSize().y * std::clamp(heightFraction, 0.05f, 1.0f);
    const float row = UiOverlay::kRowHeight + UiOverlay::kSpacing;
    // The first row holds the buttons.
    return static_cast<std::size_t>(std::max(1.0f, height / row - 1.0f));
}

void LogConsole::Update() {
    UiSystem& ui = world().System<UiSystem>();
    UiOverlay& gui = ui.overlay();
    const Log& log = world().log();
    const Vector2 screen = ui.screenSize();
    const float height = screen.y * std::clamp(heightFraction, 0.05f, 1.0f);

    // Paged back, new entries push the ones being read further from the newest.
    const std::uint64_t written = log.Written();
    // With scroll_ at 5 and three new entries it becomes 8, which is the same place in the log. At
    // 0 it stays 0 and follows the newest.
    if (scroll_ > 0) scroll_ += static_cast<std::size_t>(written - seen_);
    seen_ = written;
    const std::size_t kept = log.Kept();
    const std::size_t lines = LinesShown();
    const std::size_t maxScroll = kept > lines ? kept - lines : 0;
    scroll_ = std::min(scroll_, maxScroll);

    // Tested after the scroll update, so the position is kept up to date while folded.
    if (folded) {
        gui.BeginArea({0.0f, screen.y - UiOverlay::kRowHeight, 120.0f, UiOverlay::kRowHeight});
        if (gui.Button("Log")) folded = false;
        gui.EndArea();
        return;
    }
    const UiRect area{0.0f, screen.y - height, screen.x, height};
    gui.Box(area, kBackground);
    gui.BeginArea(area);
    gui.BeginHorizontal();
    gui.Label(std::to_string(kept) +
              (scroll_ > 0 ? " entries, " + std::to_string(scroll_) + " newer" : " entries"));
    if (gui.Button("Log: older")) scroll_ = std::min(scroll_ + lines, maxScroll);
    // Subtracting at most scroll_ itself stops the unsigned value from wrapping: 3 minus a page of
    // 10 gives 0.
    if (gui.Button("Log: newer")) scroll_ -= std::min(scroll_, lines);
    if (gui.Button("Log: latest")) scroll_ = 0;
    if (gui.Button("Log: hide")) folded = true;
    gui.EndHorizontal();
    for (const LogEntry& entry : log.Latest(lines, scroll_))
        gui.Label(Shortened(entry.message, maxLineLength), LevelColor(entry.level));
    gui.EndArea();
}

}  // namespace rs
