/*
 * Turns the argument list into one CommandLineSettings: CLI11 fills local variables, which are
 * then merged with the constants of config.h. An option whose value may be left out keeps its
 * CLI11 handle in an OptionalValue, so that "not given" (the default applies), "given bare"
 * (absent) and "given with a value" stay apart. Parsing and merging share one try block, because
 * number and address errors found while merging are reported like the parser's own. Help, version
 * and usage errors leave it as CommandLineExit.
 */
#include "tarnix_q/command_line.h"

#include <CLI/CLI.hpp>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "tarnix_q/config.h"
#include "txcore/program_info.h"
#include "txresults/results_store.h"

namespace tarnixq {

namespace {

// An option whose value may be left out: given without one it means "absent".
struct OptionalValue {
    // Must be set by registering the option before given() or last() is called, as both
    // dereference it unchecked. The CLI::App owns the object.
    CLI::Option* option = nullptr;
    std::string value;

    bool given() const { return option->count() > 0; }
    // The last occurrence decides (an option given twice keeps its last value).
    std::optional<std::string> last() const {
        const auto& results = option->results();
        // An empty text counts as no value, so a bare option and one given an empty string come
        // out the same.
        if (results.empty() || results.back().empty()) {
            return std::nullopt;
        }
        return results.back();
    }
};

// A usage error in the style of CLI11's own messages.
class NumberError : public CLI::ParseError {
  public:
    // Being a ParseError, it ends in the last handler of parse_command_line() and becomes a status
    // 2 exit.
    NumberError(const std::string& option, const std::string& text)
        : CLI::ParseError("ConversionError",
                          "Could not convert: " + option + " = " + text + " (not an integer)",
                          CLI::ExitCodes::ConversionError) {}
};

// Decimal integers only, with an optional sign: "0x10", "1.0" or "12abc" are not GPIO numbers.
int parse_integer(const std::string& option, const std::string& text) {
    // Index of the first digit: 1 for "-5", 0 for "5". A lone "-" has size 1, which is not above
    // 1, so it fails the next test, as does an empty text.
    std::size_t digits_from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const bool all_digits = text.size() > digits_from &&
                            std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits_from),
                                        text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!all_digits) {
        throw NumberError(option, text);
    }
    // strtoll reports overflow through errno and does not clear it on success, so a stale ERANGE
    // would reject a good number.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Two limits: ERANGE catches what long long cannot hold, the comparisons what int cannot. With
    // a 32-bit int, 3000000000 converts but lies above 2147483647 and is refused.
    if (errno == ERANGE || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        throw NumberError(option, text);
    }
    return static_cast<int>(value);
}

// The fallback applies only when the option is missing. With a fallback of 17, no option gives 17,
// a bare option gives absent and "4" gives 4.
std::optional<int> optional_integer(const OptionalValue& o, std::optional<int> fallback) {
    if (!o.given()) {
        return fallback;
    }
    const auto text = o.last();
    if (!text) {
        return std::nullopt;
    }
    // May throw NumberError, so callers stay inside the try block of parse_command_line().
    return parse_integer(o.option->get_name(), *text);
}

// Same three cases as optional_integer(), with the default copied into a string of its own.
std::optional<std::string> optional_text(const OptionalValue& o,
                                         std::optional<std::string_view> fallback) {
    if (!o.given()) {
        return fallback ? std::optional<std::string>(std::string(*fallback)) : std::nullopt;
    }
    return o.last();
}

}  // namespace

CommandLineSettings parse_command_line(const std::vector<std::string>& arguments,
                                       const std::string& program_name) {
    CLI::App app{"Tarnix Q", program_name};
    // Switches take no value ("--debug=no" is an error, as it would be read wrongly).
    app.option_defaults()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
        ->disable_flag_override();

    // CLI11 keeps references to these variables and writes to them during app.parse(), so they
    // have to outlive it.
    std::string reference_path;
    std::string test_path;
    bool debug = false;
    bool english = false;
    OptionalValue freeze_gpio;
    bool freeze_gpio_inverted = false;
    bool full_screen = false;
    bool hide_cursor = false;
    bool no_score = false;
    bool no_sound = false;
    bool external_media_only = false;
    OptionalValue external_media_path;
    OptionalValue screenshot_gpio;
    bool screenshot_gpio_inverted = false;
    bool no_save_as_dialog = false;
    OptionalValue window;
    // Starts as the configured default and is overwritten only when --results is given, so it
    // needs no OptionalValue.
    std::string results_url(config::results_url);

    app.add_option("-a,-r,-c,--reference-oscilloscope", reference_path,
                   "Oscilloscope A (reference)")
        ->type_name("PATH");
    app.add_option("-b,-t,--test-oscilloscope", test_path, "Oscilloscope B (test)")
        ->type_name("PATH");
    app.add_flag("--debug", debug, "Enable some debug features (like FPS)");
    app.add_flag("--en", english, "Enable English language");
    // Accepting zero values makes the bare form legal: it switches the GPIO off even if the
    // configuration names one.
    freeze_gpio.option =
        app.add_option("--freeze-gpio", freeze_gpio.value, "Freeze on GPIO high level")
            ->expected(0, 1)
            ->type_name("NUM");
    app.add_flag("--freeze-gpio-inverted", freeze_gpio_inverted, "Invert freeze GPIO level");
    app.add_flag("--full-screen", full_screen, "Show window on full screen");
    app.add_flag("--hide-cursor", hide_cursor, "Hide mouse cursor");
    app.add_flag("--no-score", no_score, "Disable score");
    app.add_flag("--no-sound", no_sound, "Disable sound");
    app.add_flag("--screenshot-external-media-only", external_media_only,
                 "Do not offer screenshot save to fallback path");
    external_media_path.option =
        app.add_option("--screenshot-external-media-path", external_media_path.value,
                       "Path to mounted volumes directory (like \"/media/tarnix/\"). If set, "
                       "Tarnix will try save screenshot to some of mounted media (e.g. "
                       "\"/media/tarnix/MyDrive/\")")
            ->expected(0, 1)
            ->type_name("PATH");
    screenshot_gpio.option =
        app.add_option("--screenshot-gpio", screenshot_gpio.value, "Screenshot on GPIO high level")
            ->expected(0, 1)
            ->type_name("NUM");
    app.add_flag("--screenshot-gpio-inverted", screenshot_gpio_inverted,
                 "Invert screenshot GPIO level");
    app.add_flag("--screenshot-no-save-as-dialog", no_save_as_dialog,
                 "Don't show \"Save as...\" dialog");
    app.add_option("--results", results_url,
                   "Results store for the test-plan tab's passes: sqlite:///path/file.sqlite or "
                   "postgresql://user@host[:port]/database (password from PGPASSWORD or "
                   "~/.pgpass); default: the user's own store");
    window.option = app.add_option("--window", window.value, "Window type (\"pc\" or \"embedded\")")
                        ->expected(0, 1)
                        ->type_name("TYPE");
    txcore::add_program_info(app, "tarnix-q");

    CommandLineSettings s;
    try {
        // CLI11 takes a vector in reverse order.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);

        s.debug = debug;
        s.english = english;
        s.full_screen = full_screen;
        s.pedal_gpio = optional_integer(freeze_gpio, config::pedal_gpio);
        // With OR the switch can only turn inversion on; a default of true cannot be undone from
        // the command line.
        s.pedal_gpio_inverted = config::pedal_gpio_inverted || freeze_gpio_inverted;
        s.hide_cursor = config::hide_cursor || hide_cursor;
        const auto window_type = optional_text(window, config::window);
        if (window_type) {
            s.main_window_type = QString::fromStdString(*window_type).toLower().toStdString();
        }
        s.reference_oscilloscope_path = reference_path;
        s.results_url = results_url;
        // Parsed only to check the address, the result being dropped. The rethrow turns a
        // malformed address into a usage error. Empty is skipped because it selects the user's own
        // store.
        if (!results_url.empty()) {
            try {
                txresults::StoreAddress::parse(results_url);
            } catch (const txcore::ValueError& e) {
                throw CLI::ValidationError("--results", e.what());
            }
        }
        s.test_oscilloscope_path = test_path;
        // With AND the switch can only turn the score off.
        s.enable_score = config::enable_score && !no_score;
        s.enable_sound_support = !no_sound;
        s.screenshot_external_media_only =
            config::screenshot_external_media_only || external_media_only;
        s.screenshot_external_media_path =
            optional_text(external_media_path, config::screenshot_external_media_path);
        s.screenshot_gpio = optional_integer(screenshot_gpio, config::screenshot_gpio);
        s.screenshot_gpio_inverted = config::screenshot_gpio_inverted || screenshot_gpio_inverted;
        // Reads the media path stored above, so it must come after it. A given path turns the
        // dialog off; the bare option leaves the path absent and does not.
        s.screenshots_show_save_as_dialog = config::screenshot_show_save_as_dialog &&
                                            !no_save_as_dialog &&
                                            !s.screenshot_external_media_path.has_value();
    } catch (const CLI::CallForHelp&) {
        // Help and version derive from ParseError too, so their handlers must precede the general
        // one, which would report them with status 2.
        throw CommandLineExit(0, app.help());
    } catch (const CLI::CallForVersion& e) {
        throw CommandLineExit(0, std::string(e.what()) + "\n");
    } catch (const CLI::ParseError& e) {
        throw CommandLineExit(2, "Usage: " + program_name + " [OPTIONS]\n" + program_name +
                                     ": error: " + e.what() + "\nRun with --help for more " +
                                     "information.\n");
    }
    return s;
}

}  // namespace tarnixq
