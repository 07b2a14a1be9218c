#pragma once
// What the emulators of devices that speak the framed serial protocol (platform/ivm/ivm_wire.h)
// share: the loop that reads requests from the line and writes the framed replies, and the
// COMMAND=NUMBER options that plant faults.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device_link.h"

namespace txemu {

// The answer of a device model to one request: the result code, the record that follows it on
// the line, and how late it is sent.
struct WireAnswer {
    std::int32_t result = 0;
    std::vector<std::uint8_t> record;
    std::chrono::milliseconds delay{0};
};

using AnswerRequest = std::function<WireAnswer(std::uint8_t command, std::uint16_t sequence,
                                               const std::uint8_t* payload, std::size_t size)>;
// printf-like; the emulator's own debug log (it may write nothing).
using DebugLog = void (*)(const char* format, ...);

// Answers requests until the stop signal is raised, or until unplug_at when there is one.
// 0 when the device was unplugged; 1 when the line failed (the reason on stderr, after
// program's name).
int serve_requests(DeviceLink& link, const StopSignal& stop,
                   std::optional<std::chrono::steady_clock::time_point> unplug_at,
                   const char* program, DebugLog log, const AnswerRequest& answer);

// COMMAND=NUMBER options: command_from_name (the protocol's name lookup, negative for an
// unknown name) must know the command, and the number must be a whole number that fits 32
// bits. False with error set otherwise; example_command names a command in that message.
bool parse_command_values(const std::vector<std::string>& items,
                          int (*command_from_name)(const char*), const char* example_command,
                          std::map<std::string, std::int32_t>& out, std::string& error);

}  // namespace txemu
