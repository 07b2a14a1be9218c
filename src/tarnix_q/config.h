#pragma once
// The configuration defaults of the application: one set of named constants, read once at
// start-up. Where a command-line option exists it combines with its default as noted (see
// command_line.h); everything else is used as it stands.

#include <optional>
#include <string_view>
#include <vector>

#include "tarnix_q/product/operating_modes.h"

namespace tarnixq::config {

// Default of --window.
inline constexpr std::string_view window = "pc";
// When not full screen: show the main window maximized (else at normal size).
inline constexpr bool maximize_window = true;

// Directory name for screenshots and test plans, handed to the screenshot storage.
inline constexpr std::string_view screenshot_directory_name = "Tarnix Q";
// Fallback location for screenshots (and plans) without dialogs: an empty text stands for the
// user's data folder, txcore::user_data_dir(), so that nothing is written into the working
// directory (for a program started from a menu, the home folder or /). Absent when
// external-media-only is in force.
inline constexpr std::string_view screenshot_fallback_path = "";
// Default of --screenshot-external-media-path.
inline constexpr std::optional<std::string_view> screenshot_external_media_path = std::nullopt;
// OR-ed with --screenshot-external-media-only.
inline constexpr bool screenshot_external_media_only = false;
// AND-ed with NOT --screenshot-no-save-as-dialog and with "no external media path".
inline constexpr bool screenshot_show_save_as_dialog = true;
// Rate in Hz of the removable-media check.
inline constexpr double screenshot_check_external_media_frequency = 5.0;

// Default of --screenshot-gpio.
inline constexpr std::optional<int> screenshot_gpio = std::nullopt;
// Polling rate in Hz of the screenshot GPIO.
inline constexpr double screenshot_gpio_check_frequency = 5.0;
// OR-ed with --screenshot-gpio-inverted.
inline constexpr bool screenshot_gpio_inverted = false;
// Default of --freeze-gpio.
inline constexpr std::optional<int> pedal_gpio = std::nullopt;
// Polling rate in Hz of the pedal GPIO.
inline constexpr double pedal_gpio_check_frequency = 5.0;
// OR-ed with --freeze-gpio-inverted.
inline constexpr bool pedal_gpio_inverted = false;

// Initial score threshold of the main window, a fraction (shown as 15 %).
inline constexpr double score_threshold = 0.15;
// AND-ed with NOT --no-score.
inline constexpr bool enable_score = true;
// Initial state of the window's sound switch.
inline constexpr bool enable_sound = true;
// AND-ed with NOT --no-sound when the window is created.
inline constexpr bool enable_sound_support = true;

// Initial operating mode, for the worker and the window, and the modes the operator may
// select (absent: all of them).
inline constexpr Frequency frequency = Frequency::FREQUENCY_100HZ;
inline const std::optional<std::vector<Frequency>> frequency_enabled =
    std::vector<Frequency>(ALL_FREQUENCIES.begin(), ALL_FREQUENCIES.end());
inline constexpr Voltage voltage = Voltage::VOLTAGE_5V;
inline const std::optional<std::vector<Voltage>> voltage_enabled = std::nullopt;
inline constexpr Current current = Current::CURRENT_2_5MA;
inline const std::optional<std::vector<Current>> current_enabled = std::nullopt;

// Default of --results: where the passes of the test-plan tab are kept; empty for the user's
// own store, $XDG_DATA_HOME/tarnix-q/results.sqlite.
inline constexpr std::string_view results_url = "";

// OR-ed with --hide-cursor.
inline constexpr bool hide_cursor = false;

}  // namespace tarnixq::config

namespace tarnixq::config {

// Technical support's e-mail address, which the error windows ask the operator to write to.
inline constexpr std::string_view technical_support_email = "support@tarnix.example";

}  // namespace tarnixq::config
