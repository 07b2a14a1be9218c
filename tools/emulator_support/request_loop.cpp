/*
 * Carries framed requests from the serial line to a device model and the model's answers back, and
 * reads the name=value options that plant faults and delays. serve_requests waits on the line and
 * the stop signal together, feeds what arrives to the decoder byte by byte and calls answer once
 * for each complete frame, so a model handles one request at a time, in the order received.
 * parse_command_values runs apart from the loop and fills a map keyed by command name.
 */
#include "request_loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ivm_wire.h"

namespace txemu {

int serve_requests(DeviceLink& link, const StopSignal& stop,
                   std::optional<std::chrono::steady_clock::time_point> unplug_at,
                   const char* program, DebugLog log, const AnswerRequest& answer) {
    using Clock = std::chrono::steady_clock;
    ivm_wire_decoder decoder;
    ivm_wire_decoder_init(&decoder);
    std::vector<std::uint8_t> frame(IVM_WIRE_MAX_FRAME);
    std::vector<std::uint8_t> reply_payload;
    while (!stop.raised()) {
        int timeout = -1;
        if (unplug_at) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*unplug_at - Clock::now());
            if (left.count() <= 0) {
                log("unplugged by timer");
                return 0;
            }
            // The cast above drops the fraction, so one is added to sleep past the deadline: 2.7
            // ms left counts as 2 and waits 3. The next pass then finds no time left and returns.
            timeout = static_cast<int>(left.count()) + 1;
        }
        pollfd fds[2] = {{link.master(), POLLIN, 0}, {stop.fd(), POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
            std::fprintf(stderr, "%s: poll: %s\n", program, std::strerror(errno));
            return 1;
        }
        // A poll broken off by EINTR leaves revents at the zeros set above, so it also goes back
        // to test stop and the deadline.
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        std::uint8_t chunk[512];
        const ssize_t n = ::read(link.master(), chunk, sizeof chunk);
        // A read can end inside a frame or hold several, so the decoder keeps its state between
        // reads. When read returns 0 or -1 the body does not run.
        for (ssize_t i = 0; i < n; ++i) {
            if (!ivm_wire_decoder_feed(&decoder, chunk[i])) {
                continue;
            }
            const std::uint8_t command = decoder.command;
            const std::uint16_t sequence = decoder.sequence;
            const WireAnswer reply =
                answer(command, sequence, decoder.payload, decoder.payload_size);
            if (reply.delay.count() > 0 && wait_for_stop(stop, reply.delay)) {
                return 0;
            }
            reply_payload.resize(IVM_WIRE_RESULT_SIZE);
            // The result code leads the payload, in the host's byte order, and the record follows
            // it directly.
            std::memcpy(reply_payload.data(), &reply.result, IVM_WIRE_RESULT_SIZE);
            reply_payload.insert(reply_payload.end(), reply.record.begin(), reply.record.end());
            const size_t size =
                ivm_wire_encode(frame.data(), frame.size(), command | IVM_WIRE_REPLY, sequence,
                                reply_payload.data(), reply_payload.size());
            if (size == 0 || !link.write_all(frame.data(), size, std::chrono::seconds(1))) {
                log("reply #%u dropped: nobody reads the line", static_cast<unsigned>(sequence));
            }
        }
    }
    log("unplugged by signal");
    return 0;
}

bool parse_command_values(const std::vector<std::string>& items,
                          int (*command_from_name)(const char*), const char* example_command,
                          std::map<std::string, std::int32_t>& out, std::string& error) {
    for (const std::string& item : items) {
        const auto equal = item.find('=');
        const std::string name = item.substr(0, equal);
        if (equal == std::string::npos || command_from_name(name.c_str()) < 0) {
            error = std::string("expected COMMAND=NUMBER with a command such as ") +
                    example_command + ", got '" + item + "'";
            return false;
        }
        const std::string number = item.substr(equal + 1);
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(number.c_str(), &end, 10);
        // strtol turns an empty text into 0 without complaint, hence the separate test; "12x" is
        // caught by *end, and a number too large for long by errno.
        if (number.empty() || *end != '\0' || errno != 0 || value < INT32_MIN ||
            value > INT32_MAX) {
            error = "not a whole number in '" + item + "'";
            return false;
        }
        // When a command is given twice, its last number counts.
        out[name] = static_cast<std::int32_t>(value);
    }
    return true;
}

}  // namespace txemu
