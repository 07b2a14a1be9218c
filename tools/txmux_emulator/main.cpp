// txmux_emulator: an analog multiplexer chain on a pseudo-terminal, for running and testing the
// program and our multiplexer library without hardware. It answers the commands of
// platform/txmux/txmux_wire.h until SIGTERM (or --unplug-after), which unplugs it, and writes
// what is switched onto lines A and B to --state FILE on every change, so that tests and the
// board emulator's rig read it without going through the library under test.

#include <poll.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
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
#include "txmux_wire.h"

namespace {

using Clock = std::chrono::steady_clock;

bool debug_enabled = false;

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

// "name=value" options with a command name on the left.
bool parse_command_values(const std::vector<std::string>& items,
                          std::map<std::string, std::int32_t>& out, std::string& error) {
    for (const std::string& item : items) {
        const auto equal = item.find('=');
        const std::string name = item.substr(0, equal);
        if (equal == std::string::npos || txmux_wire_command_from_name(name.c_str()) < 0) {
            error = "expected COMMAND=NUMBER with a command such as set_channel_for_line_a, got '" +
                    item + "'";
            return false;
        }
        const std::string number = item.substr(equal + 1);
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || errno != 0 || value < INT32_MIN ||
            value > INT32_MAX) {
            error = "not a whole number in '" + item + "'";
            return false;
        }
        out[name] = static_cast<std::int32_t>(value);
    }
    return true;
}

// Answers requests until the multiplexer is unplugged.
int serve(txemu::DeviceLink& link, const txemu::StopSignal& stop, txemu::MuxChain& chain,
          std::optional<Clock::time_point> unplug_at) {
    ivm_wire_decoder decoder;
    ivm_wire_decoder_init(&decoder);
    std::vector<uint8_t> frame(IVM_WIRE_MAX_FRAME);
    std::vector<uint8_t> reply_payload;
    while (!stop.raised()) {
        int timeout = -1;
        if (unplug_at) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*unplug_at - Clock::now());
            if (left.count() <= 0) {
                log_debug("unplugged by timer");
                return 0;
            }
            timeout = static_cast<int>(left.count()) + 1;
        }
        pollfd fds[2] = {{link.master(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            std::perror("txmux_emulator: poll");
            return 1;
        }
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        uint8_t chunk[512];
        const ssize_t n = ::read(link.master(), chunk, sizeof chunk);
        for (ssize_t i = 0; i < n; ++i) {
            if (!ivm_wire_decoder_feed(&decoder, chunk[i])) {
                continue;
            }
            const uint8_t command = decoder.command;
            const uint16_t sequence = decoder.sequence;
            const char* name = txmux_wire_command_name(command);
            const txemu::MuxReply reply =
                chain.handle(command, decoder.payload, decoder.payload_size);
            if (command == TXMUX_CMD_SET_CHANNEL_FOR_LINE_A ||
                command == TXMUX_CMD_SET_CHANNEL_FOR_LINE_B) {
                log_debug("request %s (0x%02x) #%u, module %u channel %u -> %d", name, command,
                          static_cast<unsigned>(sequence),
                          decoder.payload_size >= 2 ? decoder.payload[0] : 0u,
                          decoder.payload_size >= 2 ? decoder.payload[1] : 0u,
                          static_cast<int>(reply.result));
            } else {
                log_debug("request %s (0x%02x) #%u, %u bytes -> %d", name != nullptr ? name : "?",
                          command, static_cast<unsigned>(sequence),
                          static_cast<unsigned>(decoder.payload_size),
                          static_cast<int>(reply.result));
            }
            const auto late = chain.delay(command);
            if (late.count() > 0 && txemu::wait_for_stop(stop, late)) {
                return 0;
            }
            reply_payload.resize(IVM_WIRE_RESULT_SIZE);
            std::memcpy(reply_payload.data(), &reply.result, IVM_WIRE_RESULT_SIZE);
            reply_payload.insert(reply_payload.end(), reply.record.begin(), reply.record.end());
            const size_t size =
                ivm_wire_encode(frame.data(), frame.size(), command | IVM_WIRE_REPLY, sequence,
                                reply_payload.data(), reply_payload.size());
            if (size == 0 || !link.write_all(frame.data(), size, std::chrono::seconds(1))) {
                log_debug("reply #%u dropped: nobody reads the line",
                          static_cast<unsigned>(sequence));
            }
        }
    }
    log_debug("unplugged by signal");
    return 0;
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
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return 2;
    }

    std::string error;
    const auto chain = txemu::MuxChain::parse_chain(chain_text);
    if (!chain) {
        error = "the chain is 1 to 16 items of A, AB or 0, separated by commas";
    } else {
        parse_command_values(fail, options.fail, error) &&
            parse_command_values(delay, options.delay_ms, error);
    }
    for (const auto& [name, ms] : options.delay_ms) {
        if (ms < 0) {
            error = "negative delay for " + name;
        }
    }
    if (!error.empty()) {
        std::cerr << "txmux_emulator: " << error << '\n';
        return 2;
    }
    options.chain = *chain;

    try {
        txemu::StopSignal stop;
        txemu::MuxChain mux(options);
        mux.publish();  // nothing switched yet; readers find the file before the line appears
        txemu::DeviceLink link(link_path);
        log_debug("multiplexer chain %s on %s, linked as %s", chain_text.c_str(),
                  link.slave_path().c_str(), link_path.c_str());
        std::optional<Clock::time_point> unplug_at;
        if (unplug_after) {
            unplug_at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(*unplug_after));
        }
        return serve(link, stop, mux, unplug_at);
    } catch (const std::exception& e) {
        std::cerr << "txmux_emulator: " << e.what() << '\n';
        return 1;
    }
}
