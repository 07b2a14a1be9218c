// ivm_emulator: a board of the current IV-measurer model on a pseudo-terminal, for running and
// testing the program and our board library without hardware. It answers the framed protocol
// of platform/ivm/ivm_wire.h until SIGTERM (or --unplug-after), which unplugs the board.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_link.h"
#include "ivm_wire.h"
#include "parent_watch.h"
#include "pellix_board.h"
#include "request_loop.h"
#include "rig.h"
#include "txcore/program_info.h"
#include "vortan_board.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set by --debug while the command line is parsed, and read by log_debug on each call.
bool debug_enabled = false;

// Declared apart from the definition to carry the format attribute, with which the compiler checks
// the arguments against the format: the format is parameter 1, the values start at parameter 2.
void log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

void log_debug(const char* format, ...) {
    if (!debug_enabled) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::fputs("ivm_emulator: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// Answers requests until the board is unplugged.
int serve(txemu::DeviceLink& link, const txemu::StopSignal& stop, txemu::BoardModel& board,
          std::optional<Clock::time_point> unplug_at) {
    // The lambda holds board by reference, which is enough because serve_requests calls it only
    // before it returns.
    return txemu::serve_requests(
        link, stop, unplug_at, "ivm_emulator", log_debug,
        [&](uint8_t command, uint16_t sequence, const uint8_t* payload, size_t size) {
            // Null for a command code the protocol has no name for; the log then shows "?" with
            // the code, since printing a null text with %s is undefined.
            const char* name = ivm_wire_command_name(command);
            // The board gets the time at which the request is handled. A delay is waited out
            // afterwards by the loop, so it makes the reply late but does not shift the times the
            // board computes from now.
            const auto reply = board.handle(command, payload, size, Clock::now());
            log_debug("request %s (0x%02x) #%u, %u bytes -> %d", name != nullptr ? name : "?",
                      command, static_cast<unsigned>(sequence), static_cast<unsigned>(size),
                      static_cast<int>(reply.result));
            return txemu::WireAnswer{reply.result, reply.record, board.delay(command)};
        });
}

// "name=value" options with a command name of the board's protocol on the left.
bool parse_command_values(const std::vector<std::string>& items,
                          std::map<std::string, std::int32_t>& out, std::string& error) {
    // The qualified name picks the shared parser; without txemu:: this function would be looked up
    // instead. Only the name lookup and the sample command in the error text are specific to this
    // protocol.
    return txemu::parse_command_values(items, ivm_wire_command_from_name, "get_measurement", out,
                                       error);
}

// The older model takes the common options; names and versions keep its own defaults unless
// given on the command line.
txemu::PellixOptions pellix_options(const CLI::App& app, const txemu::VortanOptions& common,
                                    const std::string& state_file,
                                    std::optional<uint32_t> reported_flags) {
    txemu::PellixOptions options;
    // count() is what tells a given option from a default. The common options already hold values
    // such as firmware 1.2.3 when nothing was typed, so copying them without the test would
    // replace this model's own defaults. It needs an app that has finished parsing.
    if (app.count("--controller-name") > 0) {
        options.controller_name = common.controller_name;
    }
    if (app.count("--firmware") > 0) {
        options.firmware = {common.firmware.major, common.firmware.minor, common.firmware.bugfix};
    }
    if (app.count("--hardware") > 0) {
        options.hardware = {common.hardware.major, common.hardware.minor, common.hardware.bugfix};
    }
    if (app.count("--serial") > 0) {
        options.serial_number = common.serial_number;
    }
    // From here on the values are copied whether given or not, so both models share these
    // defaults.
    options.calibration_result = common.calibration_result;
    options.component = common.component;
    options.noise = common.noise;
    options.seed = common.seed;
    options.state_file = state_file;
    options.fail = common.fail;
    options.fail_once = common.fail_once;
    options.delay_ms = common.delay_ms;
    options.identity_unterminated = common.identity_unterminated;
    options.identity_invalid_utf8 = common.identity_invalid_utf8;
    options.reported_points = common.reported_points;
    options.reported_flags = reported_flags;
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Emulates an IV-measurer board (current model) on a pseudo-terminal");
    std::string link_path;
    // Versions and component stay text during parsing and are converted afterwards, so a bad one
    // gets this program's own message instead of one from CLI11. The defaults go through the same
    // conversion.
    std::string firmware = "1.2.3";
    std::string hardware = "2.0.1";
    std::string component = "resistor:1000";
    std::vector<std::string> fail;
    std::vector<std::string> fail_once;
    std::vector<std::string> delay;
    std::optional<double> unplug_after;
    std::optional<uint32_t> reported_points;
    // Read as an int and held to 0-255 by the option's range check, so the later cast to uint8_t
    // loses nothing.
    int calibration_result = 0;
    txemu::VortanOptions options;
    std::string model = "vortan";
    std::string state_file;
    std::optional<uint32_t> reported_flags;
    std::string rig_path;
    std::string mux_state_path;

    app.add_option("--link", link_path, "Path of the serial line to publish (a symbolic link)")
        ->required();
    app.add_option("--firmware", firmware, "Firmware version major.minor.bugfix")
        ->capture_default_str();
    app.add_option("--hardware", hardware, "Hardware version major.minor.bugfix")
        ->capture_default_str();
    app.add_option("--controller-name", options.controller_name,
                   "Controller name (16 bytes at most)")
        ->capture_default_str();
    app.add_option("--serial", options.serial_number, "Serial number")->capture_default_str();
    app.add_option("--rank", options.rank, "Device rank (0 not supported, 1 primary)")
        ->capture_default_str();
    app.add_option("--component", component,
                   "Component between the probes: resistor:OHMS, capacitor:FARADS, diode, "
                   "open or short")
        ->capture_default_str();
    app.add_option("--noise", options.noise,
                   "Noise, standard deviation as a fraction of full scale (0 for exact values)")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    app.add_option("--seed", options.seed, "Seed of the noise")->capture_default_str();
    app.add_option("--calibration-result", calibration_result,
                   "Result byte of start_autocalibration")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    // Stays empty when the option is absent, which means no deadline; zero and negative times are
    // refused here.
    app.add_option("--unplug-after", unplug_after, "Unplug the board after SECONDS")
        ->check(CLI::PositiveNumber);
    app.add_option("--fail", fail,
                   "Answer COMMAND with result CODE, e.g. get_measurement=-3 (repeatable)");
    app.add_option("--fail-once", fail_once,
                   "Answer the first COMMAND request with result CODE, later ones normally "
                   "(repeatable)");
    app.add_option("--delay", delay, "Answer COMMAND MS milliseconds late (repeatable)");
    app.add_flag("--identity-unterminated", options.identity_unterminated,
                 "Fill the identity texts to all 16 bytes, without a zero byte");
    app.add_flag("--identity-invalid-utf8", options.identity_invalid_utf8,
                 "Report a manufacturer text that is not UTF-8");
    app.add_option("--report-points", reported_points,
                   "Report this number_points in the settings whatever was set");
    app.add_option("--nan-curves", options.nan_curves,
                   "The first N measurements hold a NaN current (vortan)");
    app.add_option("--settings-log", options.settings_log,
                   "Append every settings record received to FILE, one line each (vortan)");
    auto* rig_option = app.add_option(
        "--rig", rig_path,
        "Test rig: a file of MODULE:CHANNEL COMPONENT lines; the component measured is the one "
        "on the channel that --mux-state shows on line A (none: open circuit)");
    app.add_option("--mux-state", mux_state_path,
                   "State file of the multiplexer emulator, read at every measurement")
        ->needs(rig_option);
    // The dependency runs both ways: a rig needs the state file to know which channel is selected,
    // and the state file has no use without a rig. This half is set by name once --mux-state has
    // been added.
    rig_option->needs("--mux-state");
    app.add_flag("--debug", debug_enabled, "Log each request on stderr");
    bool exit_with_parent = false;
    app.add_flag("--exit-with-parent", exit_with_parent,
                 "Unplug (as on SIGTERM) when the process that started the emulator ends");
    app.add_option("--model", model,
                   "Board model: vortan (current) or pellix (older, protocol 0.2)")
        ->check(CLI::IsMember({"vortan", "pellix"}))
        ->capture_default_str();
    app.add_option("--state-file", state_file,
                   "pellix: write the light states here (main_light=0|1, head_light=0|1)");
    app.add_option("--report-flags", reported_flags,
                   "pellix: report this measure_flags in the settings whatever was set");
    txcore::add_program_info(app, "ivm_emulator", /*has_manual=*/false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // Success derives from ParseError, so this handler has to stand first; otherwise --help
        // would end with the error code 2.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // exit() is called for the message it prints. Its own return value is dropped, so every
        // usage error ends with 2, as the checks below do.
        app.exit(e);
        return 2;
    }

    if (exit_with_parent) {
        // Called before the line is published: if the starter is already gone, SIGTERM is raised
        // here, while no StopSignal exists yet, and no link is left behind. The txemu:: is needed
        // because the local flag has the same name.
        txemu::exit_with_parent();
    }
    // Doubles as the success flag: empty after all the checks means the options are usable.
    std::string error;
    const auto firmware_version = txemu::Version::parse(firmware);
    const auto hardware_version = txemu::Version::parse(hardware);
    const auto parsed_component = txemu::Component::parse(component);
    if (!firmware_version || !hardware_version) {
        error = "versions are major.minor.bugfix (0-255, 0-255, 0-65535)";
    } else if (!parsed_component) {
        error = "unknown component '" + component + "'";
    } else if (options.controller_name.size() > 16) {
        // size() counts bytes, not characters, so a name in a multi-byte script reaches the limit
        // sooner. Exactly 16 is accepted.
        error = "the controller name has more than 16 bytes";
    } else {
        // The results are not used, as a failure shows in error. The && stops at the first bad
        // option, so a later list cannot overwrite its message.
        parse_command_values(fail, options.fail, error) &&
            parse_command_values(fail_once, options.fail_once, error) &&
            parse_command_values(delay, options.delay_ms, error);
    }
    // The shared parser accepts negative numbers because result codes such as -3 need them, so
    // delays get their own check.
    for (const auto& [name, ms] : options.delay_ms) {
        if (ms < 0) {
            error = "negative delay for " + name;
        }
    }
    if (!error.empty()) {
        std::cerr << "ivm_emulator: " << error << '\n';
        return 2;
    }
    // The optionals may be dereferenced only here, after an empty error has shown that each holds
    // a value.
    options.firmware = *firmware_version;
    options.hardware = *hardware_version;
    options.component = *parsed_component;
    options.calibration_result = static_cast<uint8_t>(calibration_result);
    options.reported_points = reported_points;

    try {
        if (!rig_path.empty()) {
            // The lambda shares ownership of the rig, which therefore lives as long as any copy of
            // the options that holds the lambda, beyond the end of this block.
            auto rig = std::make_shared<txemu::Rig>(rig_path, mux_state_path);
            options.component_source = [rig] { return rig->component(); };
        }
        // The order matters: stop exists before the line is published, and as locals are destroyed
        // in reverse it also outlives link.
        txemu::StopSignal stop;
        txemu::DeviceLink link(link_path);
        log_debug("%s board on %s, linked as %s", model.c_str(), link.slave_path().c_str(),
                  link_path.c_str());
        std::optional<Clock::time_point> unplug_at;
        if (unplug_after) {
            // The time runs from the moment the line exists, not from program start. The cast
            // turns fractional seconds into whole clock ticks, so 0.5 becomes half a second and
            // not zero.
            unplug_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(*unplug_after));
        }
        if (model == "pellix") {
            txemu::PellixBoard board(pellix_options(app, options, state_file, reported_flags));
            return serve(link, stop, board, unplug_at);
        }
        // Reached only for vortan, since the option check lets no third model name through.
        txemu::VortanBoard board(options);
        return serve(link, stop, board, unplug_at);
    } catch (const std::exception& e) {
        // The line could not be set up where --link asked: unusable input, like bad options.
        std::cerr << "ivm_emulator: " << e.what() << '\n';
        return 2;
    }
}
