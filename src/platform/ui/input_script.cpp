/*
 * Turns the text of an input script into a list of events in time order, or into one error message
 * that names the source and line. Load reads a whole file and hands it to Parse, which walks the
 * text line by line. Tokenize splits a line into words; the first is read as the time, the second
 * is looked up in kCommands, and ParseArguments checks the rest and fills in the event. The first
 * bad line ends the parse, so a caller gets the full script or nullopt. Events own copies of their
 * strings and do not depend on the source text afterwards.
 */
#include "platform/ui/input_script.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rs {

namespace {

/// Splits a line into words: blanks separate, "double quotes" hold blanks (with \" \\ \n \t escapes), and
/// "#" outside quotes starts a comment.
bool Tokenize(std::string_view line, std::vector<std::string>& out, std::string& error) {
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A carriage return counts as a blank because Parse splits only at '\n', so a file with
        // CRLF line endings leaves one at the end of its lines.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        // Tested only where a word could begin: in "a#b" the sign stays part of the word.
        if (c == '#') break;
        std::string word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char q = line[i++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                if (q == '\\') {
                    // A backslash as the last character leaves closed false, so the line is
                    // reported as an unclosed quote.
                    if (i >= line.size()) break;
                    char x = line[i++];
                    switch (x) {
                        case 'n':
                            word += '\n';
                            break;
                        case 't':
                            word += '\t';
                            break;
                        case '"':
                            word += '"';
                            break;
                        case '\\':
                            word += '\\';
                            break;
                        default:
                            error = std::string("unknown escape \\") + x + " in a quoted word";
                            return false;
                    }
                    continue;
                }
                word += q;
            }
            if (!closed) {
                error = "a quoted word is not closed";
                return false;
            }
            // "a"b is refused rather than read as one word or two, while "a"#note passes and the
            // comment starts on the next turn of the outer loop.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
                error = "a quoted word must be followed by a blank";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
                if (line[i] == '"') {
                    error = "a quote inside a word";
                    return false;
                }
                word += line[i++];
            }
        }
        // An empty pair of quotes still adds a word, of length zero, so it counts as an argument.
        out.push_back(std::move(word));
    }
    return true;
}

// from_chars ignores the locale and stops at the first character it cannot use, so comparing p
// with end is what rejects "1.5s". It also accepts "inf" and "nan", which isfinite turns away. An
// empty string fails through ec.
bool ParseDouble(const std::string& s, double& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end && std::isfinite(out);
}

// Goes through a double so that the size is checked before narrowing: 1e30 is well below the
// largest float, so the cast cannot overflow. On failure out keeps its old value.
bool ParseFloat(const std::string& s, float& out) {
    double d = 0.0;
    if (!ParseDouble(s, d) || std::fabs(d) > 1e30) return false;
    out = static_cast<float>(d);
    return true;
}

// Takes decimal digits with an optional minus: "2.0" and "+2" fail, and a number too large for int
// is reported through ec.
bool ParseInt(const std::string& s, int& out) {
    const char* end = s.data() + s.size();
    auto [p, ec] = std::from_chars(s.data(), end, out);
    return ec == std::errc() && p == end;
}

// One row of the command table. The usage text is quoted after "TIME " when the word count is
// wrong, so it must list the arguments in the order ParseArguments reads them.
struct Command {
    std::string_view name;
    InputScriptEvent::Kind kind;
    std::string_view usage;
};

// Rows are found by exact, case-sensitive name, so their order is free but the names must stay
// unique. A new command needs a row here and a case in ParseArguments.
constexpr Command kCommands[] = {
    {"press", InputScriptEvent::Kind::Press, "press PATH"},
    {"release", InputScriptEvent::Kind::Release, "release PATH"},
    {"click", InputScriptEvent::Kind::Click, "click PATH"},
    {"drag", InputScriptEvent::Kind::DragWidget, "drag PATH DX DY"},
    {"down", InputScriptEvent::Kind::PointerDown, "down X Y [POINTER]"},
    {"move", InputScriptEvent::Kind::PointerMove, "move X Y [POINTER]"},
    {"up", InputScriptEvent::Kind::PointerUp, "up X Y [POINTER]"},
    {"keydown", InputScriptEvent::Kind::KeyDown, "keydown KEY"},
    {"keyup", InputScriptEvent::Kind::KeyUp, "keyup KEY"},
    {"key", InputScriptEvent::Kind::KeyTap, "key KEY"},
    {"accel", InputScriptEvent::Kind::Accelerometer, "accel X Y Z"},
    {"type", InputScriptEvent::Kind::Type, "type PATH TEXT"},
    {"overlay-button", InputScriptEvent::Kind::OverlayButton, "overlay-button CAPTION"},
    {"overlay-slider", InputScriptEvent::Kind::OverlaySlider, "overlay-slider INDEX VALUE"},
    {"pause", InputScriptEvent::Kind::Pause, "pause"},
    {"resume", InputScriptEvent::Kind::Resume, "resume"},
    {"quit", InputScriptEvent::Kind::Quit, "quit"},
};

/// Reads the arguments of one command into `e`; "" or what is wrong.
std::string ParseArguments(const Command& cmd, const std::vector<std::string>& w, InputScriptEvent& e) {
    using K = InputScriptEvent::Kind;
    // The subtraction is unsigned, so w must hold at least two words; Parse checks that before
    // calling. For "2 down 640 360" n is 2 and arg(0) is "640".
    const std::size_t n = w.size() - 2;  // words after the time and the command
    auto arg = [&](std::size_t i) -> const std::string& { return w[i + 2]; };
    auto wrongCount = [&] { return "expected \"TIME " + std::string(cmd.usage) + "\""; };
    switch (cmd.kind) {
        case K::Press:
        case K::Release:
        case K::Click:
            // The count is tested first so that arg(0) cannot read past the end of w. A quoted
            // empty path gets the same message as a missing one.
            if (n != 1 || arg(0).empty()) return wrongCount();
            e.path = arg(0);
            return {};
        case K::DragWidget:
            if (n != 3 || arg(0).empty()) return wrongCount();
            e.path = arg(0);
            if (!ParseFloat(arg(1), e.position.x) || !ParseFloat(arg(2), e.position.y))
                return "the offset must be two numbers";
            return {};
        case K::PointerDown:
        case K::PointerMove:
        case K::PointerUp:
            if (n != 2 && n != 3) return wrongCount();
            if (!ParseFloat(arg(0), e.position.x) || !ParseFloat(arg(1), e.position.y))
                return "the position must be two numbers";
            // Without a third argument pointerId keeps its default of 0, which passes the range
            // check below.
            if (n == 3 && !ParseInt(arg(2), e.pointerId)) return "the pointer must be a whole number";
            if (e.pointerId < -1 || e.pointerId >= 1000) return "the pointer must be -1 (the mouse) to 999";
            return {};
        case K::KeyDown:
        case K::KeyUp:
        case K::KeyTap:
            if (n != 1) return wrongCount();
            e.key = KeyCodeFromName(arg(0));
            // The word "None" also ends here, because KeyCodeFromName gives KeyCode::None for it.
            if (e.key == KeyCode::None) return "unknown key '" + arg(0) + "'";
            return {};
        case K::Accelerometer:
            if (n != 3) return wrongCount();
            if (!ParseFloat(arg(0), e.vector.x) || !ParseFloat(arg(1), e.vector.y) ||
                !ParseFloat(arg(2), e.vector.z))
                return "the acceleration must be three numbers";
            return {};
        case K::Type:
            // Only the path must be non-empty; the text may be "", which reaches the event as an
            // empty string.
            if (n != 2 || arg(0).empty()) return wrongCount();
            e.path = arg(0);
            e.text = arg(1);
            return {};
        case K::OverlayButton:
            if (n != 1 || arg(0).empty()) return wrongCount();
            e.text = arg(0);
            return {};
        case K::OverlaySlider:
            if (n != 2) return wrongCount();
            // The index travels in pointerId, without the upper limit of 999 that the pointer
            // commands have.
            if (!ParseInt(arg(0), e.pointerId) || e.pointerId < 0)
                return "the slider index must be a whole number >= 0";
            if (!ParseFloat(arg(1), e.value)) return "the slider value must be a number";
            return {};
        case K::Pause:
        case K::Resume:
        case K::Quit:
            if (n != 0) return wrongCount();
            return {};
    }
    return "unknown command";
}

}  // namespace

std::optional<InputScript> InputScript::Parse(std::string_view text, std::string_view sourceName,
                                              std::string& outError) {
    InputScript script;
    double lastTime = 0.0;
    int lineNumber = 0;
    std::size_t pos = 0;
    // With <= a text that is empty or ends in a newline yields one last empty line, which is
    // skipped. An empty script is therefore valid and has no events.
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows, starting at 1.
        ++lineNumber;
        auto fail = [&](const std::string& message) {
            outError = std::string(sourceName) + ":" + std::to_string(lineNumber) + ": " + message;
            return std::nullopt;
        };
        std::vector<std::string> words;
        std::string error;
        if (!Tokenize(line, words, error)) return fail(error);
        if (words.empty()) continue;
        InputScriptEvent e;
        e.line = lineNumber;
        if (!ParseDouble(words[0], e.time) || e.time < 0.0)
            return fail("a line starts with a time in seconds (a number >= 0), not '" + words[0] + "'");
        // Equal times pass, and such events keep the order they have in the script. After an event
        // at 2.0, a line at 1.5 fails.
        if (e.time < lastTime) return fail("times must not go backwards");
        if (words.size() < 2) return fail("a command must follow the time");
        const Command* cmd = nullptr;
        for (const Command& c : kCommands) {
            if (c.name == words[1]) cmd = &c;
        }
        if (!cmd) return fail("unknown command '" + words[1] + "'");
        e.kind = cmd->kind;
        // On a problem e may be half filled; it is dropped, since only complete events are
        // appended.
        if (std::string problem = ParseArguments(*cmd, words, e); !problem.empty()) return fail(problem);
        lastTime = e.time;
        script.events_.push_back(std::move(e));
        if (end == text.size()) break;
    }
    return script;
}

std::optional<InputScript> InputScript::Load(const std::string& path, std::string& outError) {
    // Passing ec picks the overload of is_directory that does not throw; if the query fails, the
    // path counts as not being a folder.
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    // A folder opens as a stream that reads as empty.
    if (!in || std::filesystem::is_directory(path, ec)) {
        outError = path + ": cannot read the input script";
        return std::nullopt;
    }
    std::ostringstream text;
    // An empty file sets the fail bit on text, not on in, so it still goes on to Parse.
    text << in.rdbuf();
    if (in.bad()) {
        outError = path + ": cannot read the input script";
        return std::nullopt;
    }
    return Parse(text.str(), path, outError);
}

}  // namespace rs
