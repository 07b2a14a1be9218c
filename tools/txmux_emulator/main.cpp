// txmux_emulator: an analog multiplexer chain on a pseudo-terminal, for running and testing the
// program and our multiplexer library without hardware. It answers the commands of
// platform/txmux/txmux_wire.h until SIGTERM (or --unplug-after), which unplugs it, and writes
// what is switched onto lines A and B to --state FILE on every change, so that tests and the
// board emulator's rig read it without going through the library under test.

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device_link.h"
#include "ivm_wire.h"
#include "mux_chain.h"
#include "parent_watch.h"
#include "request_loop.h"
#include "txcore/program_info.h"
#include "txmux_wire.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set by --debug through the option parser in main() and read by log_debug(); it does not change
// while requests are served.
bool debug_enabled = false;

// The attribute lets the compiler check the arguments against the format, which is parameter 1,
// with the values starting at parameter 2. It stands on a separate declaration because GCC does
// not accept it in this place on a definition.
void log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

void log_debug(const char* format, ...) {
    if (!debug_enabled) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::fputs("txmux_emulator: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// "name=value" options with a command name of the multiplexer's protocol on the left.
bool parse_command_values(const std::vector<std::string>& items,
                          std::map<std::string, std::int32_t>& out, std::string& error) {
    return txemu::parse_command_values(items, txmux_wire_command_from_name,
                                       "set_channel_for_line_a", out, error);
}

// Answers requests until the multiplexer is unplugged.
int serve(txemu::DeviceLink& link, const txemu::StopSignal& stop, txemu::MuxChain& chain,
          std::optional<Clock::time_point> unplug_at) {
    // The callback runs for each request and may capture by reference, since the chain outlives
    // this call. The value returned by the request loop becomes the exit status of the program.
    return txemu::serve_requests(
        link, stop, unplug_at, "txmux_emulator", log_debug,
        [&](uint8_t command, uint16_t sequence, const uint8_t* payload, size_t size) {
            const char* name = txmux_wire_command_name(command);
            // Handled before it is logged, so that the log line can show the result. A switch is
            // also in the state file by then, ahead of any delay set for the answer.
            const txemu::MuxReply reply = chain.handle(command, payload, size);
            // For the two switching commands the first two payload bytes are shown as module and
            // channel. A payload shorter than that is logged as 0 and 0 instead of being read past
            // its end; the result still shows how the chain judged it.
            if (command == TXMUX_CMD_SET_CHANNEL_FOR_LINE_A ||
                command == TXMUX_CMD_SET_CHANNEL_FOR_LINE_B) {
                log_debug("request %s (0x%02x) #%u, module %u channel %u -> %d", name, command,
                          static_cast<unsigned>(sequence), size >= 2 ? payload[0] : 0u,
                          size >= 2 ? payload[1] : 0u, static_cast<int>(reply.result));
            } else {
                // A command byte outside the protocol has no name, and passing a null pointer to
                // %s is undefined, so "?" is printed beside the code.
                log_debug("request %s (0x%02x) #%u, %u bytes -> %d", name != nullptr ? name : "?",
                          command, static_cast<unsigned>(sequence), static_cast<unsigned>(size),
                          static_cast<int>(reply.result));
            }
            return txemu::WireAnswer{reply.result, reply.record, chain.delay(command)};
        });
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Emulates an analog multiplexer chain on a pseudo-terminal");
    std::string link_path;
    std::string chain_text = "A,A,A";
    std::vector<std::string> fail;
    std::vector<std::string> delay;
    std::optional<double> unplug_after;
    txemu::MuxOptions options;

    app.add_option("--link", link_path, "Path of the serial line to publish (a symbolic link)")
        ->required();
    app.add_option("--chain", chain_text,
                   "Modules in chain order: A, AB, or 0 for an empty slot (at most 16)")
        ->capture_default_str();
    app.add_option("--state", options.state_file,
                   "File rewritten on every switch: line_a=MODULE:CHANNEL|off, line_b=...");
    app.add_option("--serial", options.serial_number, "Serial number")->capture_default_str();
    app.add_option("--unplug-after", unplug_after, "Unplug the multiplexer after SECONDS")
        ->check(CLI::PositiveNumber);
    app.add_option("--fail", fail,
                   "Answer COMMAND with result CODE, e.g. set_channel_for_line_a=-1 (repeatable)");
    app.add_option("--delay", delay, "Answer COMMAND MS milliseconds late (repeatable)");
    app.add_flag("--debug", debug_enabled, "Log each request on stderr");
    bool exit_with_parent = false;
    app.add_flag("--exit-with-parent", exit_with_parent,
                 "Unplug (as on SIGTERM) when the process that started the emulator ends");
    txcore::add_program_info(app, "txmux_emulator", /*has_manual=*/false);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // --help also arrives as an exception, of a class derived from ParseError, so this handler
        // must stay ahead of the next one to keep its status of 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    if (exit_with_parent) {
        txemu::exit_with_parent();
    }
    std::string error;
    const auto chain = txemu::MuxChain::parse_chain(chain_text);
    if (!chain) {
        error = "the chain is 1 to 16 items of A, AB or 0, separated by commas";
    } else {
        // The && is there for its short circuit: the delays are parsed only if the failures were,
        // so the first message is kept. The outcome is read from the error text below, not from
        // this expression.
        parse_command_values(fail, options.fail, error) &&
            parse_command_values(delay, options.delay_ms, error);
    }
    // Only delays are limited in sign, since a forced result code is often negative, as in
    // set_channel_for_line_a=-1. With several negative delays the last name in the map's order is
    // reported.
    for (const auto& [name, ms] : options.delay_ms) {
        if (ms < 0) {
            error = "negative delay for " + name;
        }
    }
    if (!error.empty()) {
        std::cerr << "txmux_emulator: " << error << '\n';
        return 2;
    }
    // An absent chain has set the error text and ended the program above, so there is a value to
    // take here. This must come before the options are copied into the MuxChain, which does not
    // see later changes to them.
    options.chain = *chain;

    try {
        // The order of these objects matters in both directions. The stop signal exists before the
        // serial line can be found, so a test that waits for the link can then end the emulator.
        // On the way out they are destroyed in reverse: the link first, then the chain, then the
        // stop signal.
        txemu::StopSignal stop;
        txemu::MuxChain mux(options);
        mux.publish();  // nothing switched yet; readers find the file before the line appears
        txemu::DeviceLink link(link_path);
        log_debug("multiplexer chain %s on %s, linked as %s", chain_text.c_str(),
                  link.slave_path().c_str(), link_path.c_str());
        std::optional<Clock::time_point> unplug_at;
        if (unplug_after) {
            // Counted from after the link is made, so slow start-up does not shorten the time.
            // Fractions work, 0.5 giving 500 milliseconds, and the steady clock keeps changes of
            // the system time out of it.
            unplug_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(*unplug_after));
        }
        return serve(link, stop, mux, unplug_at);
    } catch (const std::exception& e) {
        // Start-up failures end here with status 1, among them a state file that cannot be
        // written.
        std::cerr << "txmux_emulator: " << e.what() << '\n';
        return 1;
    }
}
