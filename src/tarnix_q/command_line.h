#pragma once
// The command line of the application and the settings it yields once combined with the
// configuration defaults (config.h).

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace tarnixq {

// The effective settings after parsing.
struct CommandLineSettings {
    bool debug = false;
    bool english = false;
    bool full_screen = false;
    bool hide_cursor = false;
    bool enable_score = true;
    // Only the command-line half: the window combines it with its configuration default.
    bool enable_sound_support = true;
    // --window, lower-cased; absent when given without a value.
    std::optional<std::string> main_window_type;
    // Device paths of channel A (reference) and channel B (test); empty when not given.
    std::string reference_oscilloscope_path;
    std::string test_oscilloscope_path;
    std::optional<int> pedal_gpio;
    bool pedal_gpio_inverted = false;
    std::optional<int> screenshot_gpio;
    bool screenshot_gpio_inverted = false;
    bool screenshot_external_media_only = false;
    std::optional<std::string> screenshot_external_media_path;
    bool screenshots_show_save_as_dialog = true;
    // --results: where the test-plan tab's passes are kept; empty for the user's own store.
    std::string results_url;
};

// Thrown by parse_command_line when the parser ends the process by itself: for -h/--help and
// --version (status 0, the text goes to standard output) and for a usage error (status 2, the
// message goes to standard error). Neither is an error of the application.
class CommandLineExit : public std::exception {
  public:
    CommandLineExit(int status, std::string text) : status_(status), text_(std::move(text)) {}
    int status() const noexcept { return status_; }
    // The complete text to print, ending with a line break.
    const std::string& text() const noexcept { return text_; }
    bool to_stdout() const noexcept { return status_ == 0; }
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    int status_;
    std::string text_;
};

// Parses the arguments that follow the program name (Qt's own options already taken out)
// and combines them with the configuration defaults. An option given twice keeps its last
// value. Throws CommandLineExit for help and for usage errors (unknown option or argument,
// missing value, malformed number).
CommandLineSettings parse_command_line(const std::vector<std::string>& arguments,
                                       const std::string& program_name = "tarnix_q");

}  // namespace tarnixq
