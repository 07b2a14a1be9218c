// The command line: every alias, optional values, repeated options, defaults and how the
// options combine with the configuration defaults; help and usage errors.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "tarnix_q/command_line.h"
#include "txbase/build_config.h"

using tarnixq::CommandLineExit;
using tarnixq::CommandLineSettings;
using tarnixq::parse_command_line;

namespace {

// Ties references rather than copies, so two settings objects compare with a single ==. The tuple
// points into s and must not outlive it.
auto fields(const CommandLineSettings& s) {
    return std::tie(s.debug, s.english, s.full_screen, s.hide_cursor, s.enable_score,
                    s.enable_sound_support, s.main_window_type, s.reference_oscilloscope_path,
                    s.test_oscilloscope_path, s.pedal_gpio, s.pedal_gpio_inverted,
                    s.screenshot_gpio, s.screenshot_gpio_inverted, s.screenshot_external_media_only,
                    s.screenshot_external_media_path, s.screenshots_show_save_as_dialog);
}

// Renders settings as one line of name=value pairs for failure messages. Switches print as 0 or 1,
// because std::to_string promotes bool to int, and an optional without a value prints as "absent".
std::string describe(const CommandLineSettings& s) {
    auto opt = [](const auto& o) {
        if (!o) {
            return std::string("absent");
        }
        // The lambda serves optional strings and optional numbers alike. The choice has to be made
        // at compile time, since std::to_string has no overload for a string and a plain if would
        // not compile. Strings get quotes, so an empty value stays distinguishable from an absent
        // one.
        if constexpr (std::is_same_v<std::decay_t<decltype(*o)>, std::string>) {
            return "\"" + *o + "\"";
        } else {
            return std::to_string(*o);
        }
    };
    return "debug=" + std::to_string(s.debug) + " english=" + std::to_string(s.english) +
           " full_screen=" + std::to_string(s.full_screen) +
           " hide_cursor=" + std::to_string(s.hide_cursor) +
           " enable_score=" + std::to_string(s.enable_score) +
           " enable_sound_support=" + std::to_string(s.enable_sound_support) +
           " window=" + opt(s.main_window_type) + " ref=\"" + s.reference_oscilloscope_path +
           "\" test=\"" + s.test_oscilloscope_path + "\" pedal=" + opt(s.pedal_gpio) +
           " pedal_inv=" + std::to_string(s.pedal_gpio_inverted) +
           " shot_gpio=" + opt(s.screenshot_gpio) +
           " shot_inv=" + std::to_string(s.screenshot_gpio_inverted) +
           " media_only=" + std::to_string(s.screenshot_external_media_only) +
           " media_path=" + opt(s.screenshot_external_media_path) +
           " save_as=" + std::to_string(s.screenshots_show_save_as_dialog);
}

// What no option at all gives: the configuration defaults.
CommandLineSettings defaults() {
    CommandLineSettings s;
    // The only value set by hand: an empty command line is expected to choose "pc", while the
    // other fields keep what a default-constructed CommandLineSettings holds.
    s.main_window_type = "pc";
    return s;
}

// One command line, without the program name, and the change it should make. expect edits a copy
// of defaults(), so a case states only what differs, and an empty lambda means that the options
// leave the defaults as they are.
struct Case {
    std::vector<std::string> args;
    std::function<void(CommandLineSettings&)> expect;  // applied to defaults()
};

// Each entry is parsed on its own, so order matters only within one argument list. For example
// "--freeze-gpio 5 --freeze-gpio" expects no change: the later bare option clears the 5 instead of
// keeping it. In the opposite order, "--freeze-gpio --freeze-gpio 6" leaves 6.
const std::vector<Case> CASES = {
    {{}, [](auto&) {}},
    // Channel A and its aliases, spelled every way.
    {{"-a", "virtual"}, [](auto& s) { s.reference_oscilloscope_path = "virtual"; }},
    {{"-r", "virtual"}, [](auto& s) { s.reference_oscilloscope_path = "virtual"; }},
    {{"-c", "com:///dev/ttyACM0"},
     [](auto& s) { s.reference_oscilloscope_path = "com:///dev/ttyACM0"; }},
    {{"--reference-oscilloscope", "virtual"},
     [](auto& s) { s.reference_oscilloscope_path = "virtual"; }},
    {{"--reference-oscilloscope=virtual"},
     [](auto& s) { s.reference_oscilloscope_path = "virtual"; }},
    {{"-avirtual"}, [](auto& s) { s.reference_oscilloscope_path = "virtual"; }},
    // Channel B.
    {{"-b", "virtual"}, [](auto& s) { s.test_oscilloscope_path = "virtual"; }},
    {{"-t", "com:\\\\.\\COM3"}, [](auto& s) { s.test_oscilloscope_path = "com:\\\\.\\COM3"; }},
    {{"--test-oscilloscope", "virtual"}, [](auto& s) { s.test_oscilloscope_path = "virtual"; }},
    {{"-r", "virtual", "-t", "virtual"},
     [](auto& s) {
         // With both channels on one command line, each value must reach its own path and neither
         // option may take the other's.
         s.reference_oscilloscope_path = "virtual";
         s.test_oscilloscope_path = "virtual";
     }},
    // A repeated option keeps its last value, whichever alias it used.
    {{"-a", "one", "-r", "two", "-c", "three"},
     [](auto& s) { s.reference_oscilloscope_path = "three"; }},
    {{"-t", "one", "--test-oscilloscope", "two"},
     [](auto& s) { s.test_oscilloscope_path = "two"; }},
    // Switches.
    {{"--debug"}, [](auto& s) { s.debug = true; }},
    {{"--debug", "--debug"}, [](auto& s) { s.debug = true; }},
    {{"--en"}, [](auto& s) { s.english = true; }},
    {{"--full-screen"}, [](auto& s) { s.full_screen = true; }},
    {{"--hide-cursor"}, [](auto& s) { s.hide_cursor = true; }},
    {{"--no-score"}, [](auto& s) { s.enable_score = false; }},
    {{"--no-sound"}, [](auto& s) { s.enable_sound_support = false; }},
    {{"--freeze-gpio-inverted"}, [](auto& s) { s.pedal_gpio_inverted = true; }},
    {{"--screenshot-gpio-inverted"}, [](auto& s) { s.screenshot_gpio_inverted = true; }},
    {{"--screenshot-external-media-only"},
     [](auto& s) { s.screenshot_external_media_only = true; }},
    {{"--screenshot-no-save-as-dialog"},
     [](auto& s) { s.screenshots_show_save_as_dialog = false; }},
    // GPIO numbers: optional values; without a value there is no reader.
    {{"--freeze-gpio", "17"}, [](auto& s) { s.pedal_gpio = 17; }},
    {{"--freeze-gpio=+4"}, [](auto& s) { s.pedal_gpio = 4; }},
    {{"--freeze-gpio"}, [](auto&) {}},
    {{"--freeze-gpio", "5", "--freeze-gpio"}, [](auto&) {}},
    {{"--freeze-gpio", "--freeze-gpio", "6"}, [](auto& s) { s.pedal_gpio = 6; }},
    {{"--freeze-gpio", "--debug"}, [](auto& s) { s.debug = true; }},
    {{"--screenshot-gpio", "0"}, [](auto& s) { s.screenshot_gpio = 0; }},
    {{"--screenshot-gpio"}, [](auto&) {}},
    {{"--screenshot-gpio", "3", "--screenshot-gpio", "21"},
     [](auto& s) { s.screenshot_gpio = 21; }},
    {{"--freeze-gpio", "1", "--screenshot-gpio", "2", "--freeze-gpio-inverted"},
     [](auto& s) {
         // Different numbers for the two inputs would reveal a mix-up between them, and inverting
         // the pedal must leave screenshot_gpio_inverted alone.
         s.pedal_gpio = 1;
         s.screenshot_gpio = 2;
         s.pedal_gpio_inverted = true;
     }},
    // An external media path turns the "Save as..." dialog off by itself.
    {{"--screenshot-external-media-path", "/media/tarnix/"},
     [](auto& s) {
         // The dialog follows the final state of the path option, not its mere presence. When
         // "/media/a" is followed by the same option without a value, as in a case below, the path
         // is absent again and the dialog keeps its default.
         s.screenshot_external_media_path = "/media/tarnix/";
         s.screenshots_show_save_as_dialog = false;
     }},
    {{"--screenshot-external-media-path"}, [](auto&) {}},
    {{"--results", "postgresql://tarnix@db.workshop/results"},
     [](auto& s) { s.results_url = "postgresql://tarnix@db.workshop/results"; }},
    {{"--screenshot-external-media-path", "/media/a", "--screenshot-external-media-path"},
     [](auto&) {}},
    {{"--screenshot-external-media-path", "/media/tarnix/", "--screenshot-external-media-only",
      "--screenshot-no-save-as-dialog"},
     [](auto& s) {
         // Here the path and the switch both ask for the dialog to be off. Together they still
         // give false, so the second request must not toggle it back.
         s.screenshot_external_media_path = "/media/tarnix/";
         s.screenshot_external_media_only = true;
         s.screenshots_show_save_as_dialog = false;
     }},
    // Window type: lower-cased; without a value it is absent.
    {{"--window", "EMBEDDED"}, [](auto& s) { s.main_window_type = "embedded"; }},
    {{"--window", "Pc"}, [](auto& s) { s.main_window_type = "pc"; }},
    {{"--window", "tablet"}, [](auto& s) { s.main_window_type = "tablet"; }},
    {{"--window"}, [](auto& s) { s.main_window_type.reset(); }},
    {{"--window", "pc", "--window", "embedded"}, [](auto& s) { s.main_window_type = "embedded"; }},
    {{"--window", "embedded", "--window"}, [](auto& s) { s.main_window_type.reset(); }},
    // Everything at once.
    {{"-r", "virtual", "-t", "virtual", "--debug", "--en", "--full-screen", "--hide-cursor",
      "--no-score", "--no-sound", "--window", "Embedded", "--freeze-gpio", "7",
      "--freeze-gpio-inverted", "--screenshot-gpio", "8", "--screenshot-gpio-inverted",
      "--screenshot-external-media-only"},
     [](auto& s) {
         // No media path and no dialog switch are given here, so screenshots_show_save_as_dialog
         // must keep its default even though external media only is on.
         s.reference_oscilloscope_path = "virtual";
         s.test_oscilloscope_path = "virtual";
         s.debug = s.english = s.full_screen = s.hide_cursor = true;
         s.enable_score = s.enable_sound_support = false;
         s.main_window_type = "embedded";
         s.pedal_gpio = 7;
         s.pedal_gpio_inverted = true;
         s.screenshot_gpio = 8;
         s.screenshot_gpio_inverted = true;
         s.screenshot_external_media_only = true;
     }},
};

// Formats the arguments for failure messages. The separator is left out while the text is still
// empty, so no arguments give "[]" and {"-a", "virtual"} gives "[-a virtual]".
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& a : args) {
        text += (text.empty() ? "" : " ") + a;
    }
    return "[" + text + "]";
}

}  // namespace

// Runs the whole table in one test. Failures are recorded without stopping, so a single run shows
// every case that broke, each identified by its joined arguments.
TEST(CommandLine, EffectiveSettingsOfEveryOption) {
    for (const Case& c : CASES) {
        // Built anew for each case, so the edits of one expect function cannot leak into the next.
        CommandLineSettings expected = defaults();
        c.expect(expected);
        // Declared outside the try block because the comparison after it needs the result.
        CommandLineSettings actual;
        try {
            actual = parse_command_line(c.args);
        } catch (const CommandLineExit& e) {
            // The parser reports both errors and help by throwing, so an exit here means that
            // valid options were refused. The comparison is then skipped: actual was never
            // assigned and would only add a second, misleading failure.
            ADD_FAILURE() << joined(c.args) << " ended the parser: " << e.text();
            continue;
        }
        // The comparison is reduced to a bool, and describe() supplies the message, so a failure
        // shows both sides with field names instead of bare tuple values.
        EXPECT_TRUE(fields(actual) == fields(expected))
            << joined(c.args) << "\n  expected " << describe(expected) << "\n  actual   "
            << describe(actual);
    }
}

// Checks the contract of a refused command line: parse_command_line throws CommandLineExit with
// status 2, directs its text away from standard output, and that text holds both the reason and
// the usage line.
TEST(CommandLine, UsageErrorsEndWithStatusTwoAndAMessage) {
    // Each case: arguments and a text the message must contain.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--bogus"}, "--bogus"},
        {{"stray"}, "stray"},
        {{"-r", "virtual", "extra"}, "extra"},
        {{"-a"}, "reference-oscilloscope"},
        {{"-t"}, "test-oscilloscope"},
        {{"-r", "virtual", "-b"}, "test-oscilloscope"},
        {{"--freeze-gpio", "abc"}, "abc"},
        {{"--freeze-gpio", "1.5"}, "1.5"},
        {{"--freeze-gpio", "0x10"}, "0x10"},
        {{"--freeze-gpio", "12abc"}, "12abc"},
        {{"--screenshot-gpio", "99999999999"}, "99999999999"},
        {{"--screenshot-gpio=seven"}, "seven"},
        {{"--debug=yes"}, "debug"},
        {{"--no-score=0"}, "no-score"},
        {{"--results", "mysql://db/results"}, "unknown kind of store"},
        {{"--results", "postgresql://tarnix:pw@db/results"}, "PGPASSWORD"},
    };
    for (const auto& [args, fragment] : cases) {
        try {
            // The program name is passed explicitly because the usage line checked below has to
            // contain it.
            parse_command_line(args, "tarnix_q");
            // Reached only if nothing was thrown. The failure is recorded and the loop goes on
            // with the next case.
            ADD_FAILURE() << joined(args) << " was accepted";
        } catch (const CommandLineExit& e) {
            EXPECT_EQ(e.status(), 2) << joined(args);
            EXPECT_FALSE(e.to_stdout()) << joined(args);
            // The fragment is the offending input or the long name of the option. A bare "-a" must
            // therefore be reported as "reference-oscilloscope", although the user typed the short
            // alias.
            EXPECT_NE(e.text().find(fragment), std::string::npos)
                << joined(args) << ": " << e.text();
            EXPECT_NE(e.text().find("Usage: tarnix_q"), std::string::npos) << e.text();
            // The text brings its own line end, so a caller can print it unchanged.
            EXPECT_EQ(e.text().back(), '\n');
        }
    }
}

// Help also arrives as a CommandLineExit, but with status 0 and meant for standard output. The
// test checks that each listed option is present and stands next to its own description.
TEST(CommandLine, HelpListsEveryOptionAndEndsWithStatusZero) {
    // The first string is the option as help prints it, including the placeholder of its value.
    // The placeholder also keeps the search exact: "--freeze-gpio NUM" cannot match inside
    // "--freeze-gpio-inverted".
    const std::vector<std::pair<std::string, std::string>> options = {
        {"-a,-r,-c,--reference-oscilloscope PATH", "Oscilloscope A (reference)"},
        {"-b,-t,--test-oscilloscope PATH", "Oscilloscope B (test)"},
        {"--debug", "Enable some debug features (like FPS)"},
        {"--en", "Enable English language"},
        {"--freeze-gpio NUM", "Freeze on GPIO high level"},
        {"--freeze-gpio-inverted", "Invert freeze GPIO level"},
        {"--full-screen", "Show window on full screen"},
        {"--hide-cursor", "Hide mouse cursor"},
        {"--no-score", "Disable score"},
        {"--no-sound", "Disable sound"},
        {"--screenshot-external-media-only", "Do not offer screenshot save to fallback path"},
        {"--screenshot-external-media-path PATH",
         "Path to mounted volumes directory (like \"/media/tarnix/\"). If set, Tarnix will try "
         "save screenshot to some of mounted media (e.g. \"/media/tarnix/MyDrive/\")"},
        {"--screenshot-gpio NUM", "Screenshot on GPIO high level"},
        {"--screenshot-gpio-inverted", "Invert screenshot GPIO level"},
        {"--screenshot-no-save-as-dialog", "Don't show \"Save as...\" dialog"},
        {"--results TEXT", "Results store for the test-plan tab's passes"},
        {"--window TYPE", "Window type (\"pc\" or \"embedded\")"},
    };
    // Help must win wherever it stands: alone, after a complete option, or between two switches.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"-r", "virtual", "--help"}, {"--debug", "-h", "--en"}}) {
        try {
            parse_command_line(args, "tarnix_q");
            ADD_FAILURE() << joined(args) << " did not end the parser";
        } catch (const CommandLineExit& e) {
            EXPECT_EQ(e.status(), 0) << joined(args);
            EXPECT_TRUE(e.to_stdout());
            const std::string& help = e.text();
            // rfind limited to position 0 can match only at the very start, which makes this a
            // "starts with" check.
            EXPECT_EQ(help.rfind("Tarnix Q\n", 0), 0u) << help;
            EXPECT_NE(help.find("Usage: tarnix_q [OPTIONS]"), std::string::npos) << help;
            EXPECT_NE(help.find("man tarnix-q"), std::string::npos) << help;
            for (const auto& [names, text] : options) {
                const auto at = help.find(names);
                // An assertion that ends the test, because the searches below start from this
                // position and mean nothing without it.
                ASSERT_NE(at, std::string::npos) << names << "\n" << help;
                // The help text follows its option (on the same or the next line).
                const auto text_at = help.find(text, at);
                ASSERT_NE(text_at, std::string::npos) << text << "\n" << help;
                // The search starts behind the option's own name, which contains "--" itself. The
                // next "--" must come after the description, so no other long option stands
                // between the two. If no further "--" follows, find returns npos, the largest
                // value, and the check holds.
                EXPECT_EQ(help.find("--", at + names.size()) > text_at, true)
                    << names << " is not followed by its own text\n"
                    << help;
            }
        }
    }
}

// The version request ends the parser like help does, with status 0 and text for standard output,
// also when a valid option comes before it.
TEST(CommandLine, VersionIsTheProjectsAndEndsTheParser) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"-r", "virtual", "--version"}}) {
        try {
            parse_command_line(args, "tarnix_q");
            ADD_FAILURE() << joined(args) << " did not end the parser";
        } catch (const CommandLineExit& e) {
            EXPECT_EQ(e.status(), 0);
            EXPECT_TRUE(e.to_stdout());
            // Compares the whole text, so nothing may surround the version line. The name is
            // spelled with a hyphen here, independent of the program name "tarnix_q" passed to the
            // parser.
            EXPECT_EQ(e.text(), std::string("tarnix-q ") + txcore::PROJECT_VERSION + "\n");
        }
    }
}
