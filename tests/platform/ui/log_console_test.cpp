// The in-game log viewer: the newest entries coloured by level, paging back and staying on the entries
// being read while new ones arrive, folding, and long lines cut at a character boundary.
#include <gtest/gtest.h>

#include "platform/ui/log_console.h"
#include "ui_fixture.h"

namespace rs {
namespace {

using testing::UiFixture;

// Sets up a world with one LogConsole and reads the result back from the overlay's items, so the
// tests see what is drawn and not the console's internal state.
struct ConsoleRig {
    UiFixture f;
    LogConsole* console = nullptr;
    ConsoleRig() {
        // Clears what was logged while the fixture was being made; otherwise those entries would
        // appear among the numbered ones.
        f.world->log().Clear();
        console = &f.world->CreateObject("DebugConsole").AddComponent<LogConsole>();
    }
    // Writes the entries from and to inclusive, with the level taken from the number modulo 3: 13
    // is Info, 14 is Warning and 15 is Error.
    void Write(int from, int to) {
        for (int i = from; i <= to; ++i) {
            const LogLevel level = i % 3 == 0   ? LogLevel::Error
                                   : i % 3 == 1 ? LogLevel::Info
                                                : LogLevel::Warning;
            f.world->log().Write(level, "entry " + std::to_string(i));
        }
    }
    /// The entry lines on screen now (the labels below the button row).
    std::vector<const UiOverlay::Item*> Lines() const {
        // The label with ordinal 0 is left out because it sits in the button row. The pointers
        // refer to the overlay's current items, so use them before running another frame.
        std::vector<const UiOverlay::Item*> lines;
        for (const UiOverlay::Item& i : f.ui->overlay().items())
            if (i.kind == UiOverlay::Kind::Label && i.ordinal > 0) lines.push_back(&i);
        return lines;
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const UiOverlay::Item* i : Lines())
            texts.push_back(i->text);
        return texts;
    }
    void Click(const char* caption) {
        f.ui->ClickOverlayButton(caption);
        f.Frame();
        f.Frame();  // the overlay reports the click in the frame after it
    }
    static std::vector<std::string> Entries(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i)
            out.push_back("entry " + std::to_string(i));
        return out;
    }
};

TEST(LogConsole, ShowsTheNewestEntriesOldestFirstColouredByLevel) {
    ConsoleRig r;
    r.Write(1, 20);
    r.f.Frame();
    ASSERT_EQ(r.console->LinesShown(), 8u) << "0.4 of 600 pixels, less the button row";
    // With eight lines and twenty entries the page begins at 20 - 8 + 1 = 13.
    EXPECT_EQ(r.Texts(), ConsoleRig::Entries(13, 20));
    const auto lines = r.Lines();
    EXPECT_EQ(lines[0]->color, LogConsole::kInfoColor) << "entry 13";
    EXPECT_EQ(lines[1]->color, LogConsole::kWarningColor) << "entry 14";
    EXPECT_EQ(lines[2]->color, LogConsole::kErrorColor) << "entry 15";
    EXPECT_GE(lines[0]->rect.y, 600 * 0.6f) << "on the lower part of the screen";

    // What the renderer gets: the same colours, over a dark box.
    const UiDrawList list = r.f.ui->BuildDrawList();
    // Searches by text because the draw list also holds the background and the buttons, so the
    // entry's index isn't fixed.
    auto drawn = std::find_if(list.items.begin(), list.items.end(),
                              [](const UiDrawItem& i) { return i.text == "entry 15"; });
    ASSERT_NE(drawn, list.items.end());
    EXPECT_EQ(drawn->color, LogConsole::kErrorColor);
    EXPECT_TRUE(std::any_of(list.items.begin(), list.items.end(), [](const UiDrawItem& i) {
        return i.kind == UiDrawItem::Kind::Rect && i.color == LogConsole::kBackground;
    }));
}

TEST(LogConsole, PagesBackStaysOnTheEntriesBeingReadAndFollowsTheNewestAgain) {
    ConsoleRig r;
    r.Write(1, 20);
    r.f.Frame();
    r.Click("Log: older");
    // A page is the eight visible lines, so one step back from 13 to 20 gives 5 to 12.
    EXPECT_EQ(r.Texts(), ConsoleRig::Entries(5, 12));
    r.Write(21, 23);
    r.f.Frame();
    // The scroll position counts back from the newest entry, so it has to grow by three here to
    // keep the same entries on screen.
    EXPECT_EQ(r.Texts(), ConsoleRig::Entries(5, 12)) << "new entries do not move the page being read";
    r.Click("Log: older");
    // A full step from 5 would begin at -3. The page is held at the first entry and stays full, so
    // it overlaps the page before it.
    EXPECT_EQ(r.Texts(), ConsoleRig::Entries(1, 8)) << "the oldest page stops at the first entry";
    r.Click("Log: newer");
    EXPECT_EQ(r.Texts(), ConsoleRig::Entries(9, 16));
    r.Click("Log: latest");
    EXPECT_EQ(r.Texts(), ConsoleRig::Entries(16, 23));
    r.Click("Log: newer");
    // Already at the newest entry, paging forward has to stop at 0; the count is unsigned and
    // would wrap round to a huge value below it.
    EXPECT_EQ(r.console->scroll(), 0u);
    r.Write(24, 24);
    r.f.Frame();
    EXPECT_EQ(r.Texts().back(), "entry 24") << "at the newest it follows new entries";
}

TEST(LogConsole, FoldsToOneButtonAndOpensAgain) {
    ConsoleRig r;
    r.Write(1, 3);
    r.f.Frame();
    r.Click("Log: hide");
    EXPECT_TRUE(r.Texts().empty());
    EXPECT_EQ(r.f.ui->overlay().FindButton("Log: older"), nullptr);
    // The folded button's caption is "Log" alone, and it must be found by its full caption, since
    // the open console's buttons begin with the same word.
    ASSERT_NE(r.f.ui->overlay().FindButton("Log"), nullptr);
    r.Click("Log");
    // With fewer entries than lines the page simply starts at the first one.
    EXPECT_EQ(r.Texts(), ConsoleRig::Entries(1, 3));
}

TEST(LogConsole, CutsLongLinesAtACharacterBoundary) {
    ConsoleRig r;
    r.console->maxLineLength = 12;
    // The text is 15 bytes long and the limit is 12, of which the dots take three. Nine bytes
    // would remain, but a cut there would split the first two-byte character, so the cut moves
    // back to byte 8 and the result is 11 bytes long.
    r.f.world->log().Info("abcdefgh\xC3\xA9\xC3\xA9xyz");  // "é" is two bytes, at bytes 8-9 and 10-11
    r.f.world->log().Info("short line");
    r.f.Frame();
    EXPECT_EQ(r.Texts(), (std::vector<std::string>{"abcdefgh...", "short line"}));
}

}  // namespace
}  // namespace rs
