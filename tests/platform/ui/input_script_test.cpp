// Input scripts: the line format with its errors, and timed replay into a world.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/device/device_system.h"
#include "platform/ui/hold_button.h"
#include "platform/ui/input_field.h"
#include "platform/ui/input_script.h"
#include "ui_fixture.h"

namespace rs {
namespace {

using Kind = InputScriptEvent::Kind;
using Calls = std::vector<std::string>;

TEST(InputScript, ParsesEveryCommand) {
    std::string error;
    auto script = InputScript::Parse(
        "# a session\n"
        "\n"
        "0     press   Canvas/Panel_Controls/Button_Up   # hold\n"
        "0.5   release Canvas/Panel_Controls/Button_Up\n"
        "0.5   click   \"Canvas/Main Menu/Play\"\n"
        "1     drag    Canvas/Pad 30 -4.5\n"
        "1.25  down    640 360\n"
        "1.25  move    700.5 360 2\n"
        "1.5   up      700 360 -1\n"
        "2     keydown escape\n"
        "2     keyup   Escape\r\n"
        "2.1   key     P\n"
        "3     accel   0 -1 0.25\n"
        "4     type    Canvas/Console/Input \"say \\\"hi\\\"\\tnow\"\n"
        "4     type    Canvas/Console/Input vorte\n"
        "5     overlay-button \"Save settings\"\n"
        "5     overlay-slider 2 12.5\n"
        "5.5   pause\n"
        "5.5   resume\n"
        "6     quit",
        "session.txt", error);
    ASSERT_TRUE(script) << error;
    const auto& e = script->events();
    // One event per command line, in file order, so the indices below follow the script from top
    // to bottom.
    ASSERT_EQ(e.size(), 18u);
    EXPECT_EQ(e[0].kind, Kind::Press);
    // The trailing "# hold" and the blanks before it are not part of the path.
    EXPECT_EQ(e[0].path, "Canvas/Panel_Controls/Button_Up");
    EXPECT_EQ(e[0].line, 3);
    EXPECT_EQ(e[2].path, "Canvas/Main Menu/Play");
    EXPECT_EQ(e[3].kind, Kind::DragWidget);
    EXPECT_EQ(e[3].position, (Vector2{30, -4.5f}));
    EXPECT_EQ(e[4].kind, Kind::PointerDown);
    // The "down" line names no pointer, which gives pointer 0.
    EXPECT_EQ(e[4].pointerId, 0);
    EXPECT_EQ(e[5].position, (Vector2{700.5f, 360}));
    EXPECT_EQ(e[5].pointerId, 2);
    EXPECT_EQ(e[6].pointerId, -1);
    // The script writes "escape" in lower case here and "Escape" on the next line; the first form
    // is accepted as well.
    EXPECT_EQ(e[7].key, KeyCode::Escape);
    EXPECT_EQ(e[8].kind, Kind::KeyUp);
    EXPECT_EQ(e[9].kind, Kind::KeyTap);
    EXPECT_EQ(e[9].key, KeyCode::P);
    EXPECT_EQ(e[10].vector, (Vector3{0, -1, 0.25f}));
    // Inside quotes \" stands for a quote and \t for a tab, so the text holds a real tab
    // character.
    EXPECT_EQ(e[11].text, "say \"hi\"\tnow");
    EXPECT_EQ(e[12].text, "vorte");
    EXPECT_EQ(e[13].text, "Save settings");
    // An overlay slider event has no field of its own for the index: the slider's index is kept in
    // pointerId and the new setting in value.
    EXPECT_EQ(e[14].pointerId, 2);
    EXPECT_EQ(e[14].value, 12.5f);
    EXPECT_EQ(e[15].kind, Kind::Pause);
    EXPECT_EQ(e[16].kind, Kind::Resume);
    EXPECT_EQ(e[17].kind, Kind::Quit);
    EXPECT_DOUBLE_EQ(e[17].time, 6.0);
}

TEST(InputScript, AMalformedLineIsAnErrorWithItsNumber) {
    struct Case {
        const char* line;
        const char* error;
    };
    // Several times look like numbers but must be refused: "nan" isn't >= 0, 1e999 overflows a
    // double, and "0.5s" has characters left over after the number. The last case is well formed
    // on its own and fails only because the line before it is at 1 second.
    const Case cases[] = {
        {"press Canvas/Up", "a line starts with a time in seconds (a number >= 0), not 'press'"},
        {"-1 press Canvas/Up", "a line starts with a time"},
        {"nan press Canvas/Up", "a line starts with a time"},
        {"1e999 press Canvas/Up", "a line starts with a time"},
        {"0.5s press Canvas/Up", "a line starts with a time"},
        {"2", "a command must follow the time"},
        {"2 jump", "unknown command 'jump'"},
        {"2 press", "expected \"TIME press PATH\""},
        {"2 press A B", "expected \"TIME press PATH\""},
        {"2 down 10", "expected \"TIME down X Y [POINTER]\""},
        {"2 down 10 y", "the position must be two numbers"},
        {"2 down 10 20 1.5", "the pointer must be a whole number"},
        {"2 down 10 20 1000", "the pointer must be -1 (the mouse) to 999"},
        {"2 drag Canvas/Pad 1", "expected \"TIME drag PATH DX DY\""},
        {"2 key Esc", "unknown key 'Esc'"},
        {"2 pause now", "expected \"TIME pause\""},
        {"2 accel 0 1", "expected \"TIME accel X Y Z\""},
        {"2 accel 0 1 inf", "the acceleration must be three numbers"},
        {"2 type Canvas/Input \"open", "a quoted word is not closed"},
        {"2 type Canvas/Input \"a\"b", "a quoted word must be followed by a blank"},
        {"2 type Canvas/Input a\"b", "a quote inside a word"},
        {"2 type Canvas/Input \"\\q\"", "unknown escape \\q"},
        {"2 overlay-slider -1 3", "the slider index must be a whole number >= 0"},
        {"2 quit now", "expected \"TIME quit\""},
        {"0.5 key A", "times must not go backwards"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The tested line is placed third, after a comment and a valid event at 1 second, so the
        // expected prefix is "run.txt:3: " throughout. The valid line after it makes sure that the
        // error names the faulty line and not the last one read.
        std::string text = "# header\n1 key Escape\n" + std::string(c.line) + "\n3 quit\n";
        std::string error;
        EXPECT_FALSE(InputScript::Parse(text, "run.txt", error));
        // With 0 as its second argument rfind can match at the start alone, which makes this a
        // test for the prefix.
        EXPECT_EQ(error.rfind("run.txt:3: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(InputScript, LoadsFilesAndReportsUnreadableOnes) {
    testing::TempDir dir;
    std::string path = dir.path() + "/input.txt";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Load reads it.
    std::ofstream(path) << "0 key Escape\n0.25 quit\n";
    std::string error;
    auto script = InputScript::Load(path, error);
    ASSERT_TRUE(script) << error;
    EXPECT_EQ(script->events().size(), 2u);
    // The second path is the directory itself. Some platforms let a directory be opened as a file
    // and fail only on the read, so both stages of failure have to end in the same message.
    for (const std::string& unreadable : {dir.path() + "/missing.txt", dir.path()}) {
        EXPECT_FALSE(InputScript::Load(unreadable, error));
        EXPECT_EQ(error, unreadable + ": cannot read the input script");
    }
}

TEST(InputScript, ReplaysEventsAtTheirTimes) {
    testing::UiFixture f;
    SceneObject& controls = f.world->CreateObject("Controls");
    CallRecorder& rec = controls.AddComponent<CallRecorder>();
    HoldButton& up = f.Widget("Up", {0, 0, 50, 50}).AddComponent<HoldButton>();
    // Move gets the fixed argument 1, Stop takes none, and Submit below has no fixed argument and
    // so receives the field's text.
    up.onPress.calls.push_back({&controls, "", "Move", MethodArg{1}});
    up.onRelease.calls.push_back({&controls, "", "Stop", {}});
    InputField& field = f.Widget("Input", {100, 0, 200, 30}).AddComponent<InputField>();
    field.onSubmit.calls.push_back({&controls, "", "Submit", {}});

    std::string error;
    auto script = InputScript::Parse(
        "0.1 press Canvas/Up\n"
        "0.5 release Canvas/Up\n"
        "0.6 type Canvas/Input \"vorte\"\n"
        "0.6 key Return\n"
        "0.7 accel 0.5 -1 0\n"
        "0.8 keydown Escape\n"
        "1 pause\n"
        "1.5 resume\n"
        "2 quit\n",
        "replay", error);
    ASSERT_TRUE(script) << error;
    f.world->time().SetTimeScale(0);  // a paused game: the script runs on real time
    // The script is moved into the UI system, so the local optional must not be used for its
    // events after this.
    f.ui->PlayScript(std::move(*script));
    // A frame is 1/60 s and the counts add up: 5 frames stay short of 0.1 s and the sixth reaches
    // it. The frames just before an event are checked too, so an event that runs early fails the
    // test.
    f.Frame(5);  // 0.083 s
    EXPECT_TRUE(rec.calls.empty());
    f.Frame();  // 0.1 s
    EXPECT_EQ(rec.Take(), Calls{"Move 1"});
    f.Frame(23);  // 0.483 s
    EXPECT_TRUE(rec.calls.empty());
    f.Frame();  // 0.5 s
    EXPECT_EQ(rec.Take(), Calls{"Stop"});
    // Typing and the Return key share the time 0.6 and run in the same frame. They must run in
    // script order, or the field would submit before it has its text.
    f.Frame(6);  // 0.6 s
    EXPECT_EQ(rec.Take(), Calls{"Submit vorte"});
    f.Frame(12);  // 0.8 s
    EXPECT_EQ(f.world->System<DeviceSystem>().acceleration(), (Vector3{0.5f, -1, 0}));
    // Checked right after the frame that reaches 0.8 s, 48 frames in, because GetKeyDown reports
    // the press itself and not a key being held.
    EXPECT_TRUE(f.ui->GetKeyDown(KeyCode::Escape));
    f.Frame(12);  // 1 s
    EXPECT_EQ(rec.Take(), Calls{"Paused"});
    f.Frame(30);  // 1.5 s
    EXPECT_EQ(rec.Take(), Calls{"Resumed"});
    // At 1.5 s the quit line is still waiting, so the script must not count as finished yet. At 2
    // s, after 120 frames, its last event has run.
    EXPECT_FALSE(f.ui->ScriptFinished());
    EXPECT_FALSE(f.world->QuitRequested());
    f.Frame(30);  // 2 s
    EXPECT_TRUE(f.ui->ScriptFinished());
    EXPECT_TRUE(f.world->QuitRequested());
}

}  // namespace
}  // namespace rs
