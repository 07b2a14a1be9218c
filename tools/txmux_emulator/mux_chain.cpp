/*
 * Acts out the multiplexer in memory, turning one command and its payload at a time into a result
 * code and a response record. handle() refuses unknown commands, then applies forced failures, and
 * only then reads or changes the lines, the debug bytes or the profile. Selecting a channel goes
 * through set_line(), and each accepted change to a line ends in publish(), which replaces the
 * state file. Delays are only looked up here: the caller asks delay() and does the waiting.
 * Nothing is locked, so calls must not overlap.
 */
#include "mux_chain.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "txmux_wire.h"

namespace txemu {

namespace {

// The record is sent as its bytes lie in memory, so it must be a plain, trivially copyable type
// laid out as on the wire. The result keeps its default, TXMUX_OK.
template <class Record>
MuxReply reply_with(const Record& record) {
    MuxReply reply;
    reply.record.resize(sizeof record);
    std::memcpy(reply.record.data(), &record, sizeof record);
    return reply;
}

MuxReply result_only(std::int32_t result) {
    MuxReply reply;
    reply.result = result;
    return reply;
}

// Gives "2:5" for channel 5 of module 2. std::to_string turns the byte into a number; streamed as
// it is, it would come out as a character.
std::string line_text(const LineChannel& line) {
    if (line.module == 0) {
        return "off";
    }
    return std::to_string(line.module) + ":" + std::to_string(line.channel);
}

// Taking the array by reference fixes its size at compile time. Shorter text is padded with zeros,
// so "txmux-emu" leaves 7 of them; text of 16 characters or more fills the field with no
// terminator.
void copy_text(std::uint8_t (&field)[16], const char* text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text, std::min(std::strlen(text), sizeof field));
}

}  // namespace

// The debug buffer gets the size of the response field, so a read before the first write returns
// that many zeros.
MuxChain::MuxChain(MuxOptions options)
    : options_(std::move(options)), debug_data_(sizeof(DebugReadResponse::debug_data), 0) {}

std::optional<std::vector<std::uint8_t>> MuxChain::parse_chain(const std::string& text) {
    std::vector<std::uint8_t> chain;
    std::size_t start = 0;
    // The <= matters for a trailing comma: after "A," the start equals the length, one more empty
    // item is read and the text is refused. Empty text is refused in the same way.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item == "A") {
            chain.push_back(TXMUX_MODULE_TYPE_A);
        } else if (item == "AB") {
            chain.push_back(TXMUX_MODULE_TYPE_AB);
        } else if (item == "0" || item == "-") {
            chain.push_back(TXMUX_NO_MODULE);
        } else {
            return std::nullopt;
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    // handle() copies the chain into a fixed-size response without checking its length, so the
    // upper limit has to hold from here on.
    if (chain.empty() || chain.size() > TXMUX_MAX_CHAIN_LENGTH) {
        return std::nullopt;
    }
    return chain;
}

std::chrono::milliseconds MuxChain::delay(std::uint8_t command) const {
    const char* name = txmux_wire_command_name(command);
    // An unknown command has no name, and a std::string key cannot be built from a null pointer,
    // so it goes straight to "not found" and gets no delay.
    const auto found = name != nullptr ? options_.delay_ms.find(name) : options_.delay_ms.end();
    return std::chrono::milliseconds(found != options_.delay_ms.end() ? found->second : 0);
}

void MuxChain::publish() const {
    if (options_.state_file.empty()) {
        return;
    }
    // Written beside the real file so that the rename stays within one file system, where it
    // replaces the old file in one step.
    const std::string temporary = options_.state_file + ".tmp";
    const std::string text =
        "line_a=" + line_text(line_a_) + "\nline_b=" + line_text(line_b_) + "\n";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    bool ok = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose() stands before ok so that the file is closed even after a failed write. Its result
    // counts too, because buffered text may only reach the disk, and fail, at this point.
    ok = file != nullptr && std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), options_.state_file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write the state file " + options_.state_file);
    }
}

MuxReply MuxChain::set_line(LineChannel& line, bool needs_ab, const std::uint8_t* payload,
                            std::size_t size) {
    ChannelForLineARequest request{};  // line B's record has the same layout
    // The size must match exactly before the copy, which would otherwise read past a short
    // payload.
    if (size != sizeof request) {
        return result_only(TXMUX_ERR_INVALID_VALUE);
    }
    std::memcpy(&request, payload, sizeof request);
    // Both zero switches the line off. Module 0 with another channel is not a short form of this:
    // it goes on to the range check and is refused.
    if (request.module_number == 0 && request.channel_number == 0) {
        line = {};
        publish();
        return {};
    }
    // Positions count from 1, and the range is tested before the chain is indexed. In the chain
    // A,AB,0 line A may use modules 1 and 2, line B only module 2, and position 3 is refused for
    // both.
    const std::size_t position = request.module_number;
    const bool module_ok = position >= 1 && position <= options_.chain.size() &&
                           (options_.chain[position - 1] == TXMUX_MODULE_TYPE_AB ||
                            (!needs_ab && options_.chain[position - 1] == TXMUX_MODULE_TYPE_A));
    if (!module_ok || request.channel_number < TXMUX_MIN_CHANNEL_NUMBER ||
        request.channel_number > TXMUX_MAX_CHANNEL_NUMBER) {
        return result_only(TXMUX_ERR_INVALID_VALUE);
    }
    // Reached only with a valid pair, so a refused request leaves the line and the state file as
    // they were.
    line = {request.module_number, request.channel_number};
    publish();
    return {};
}

MuxReply MuxChain::handle(std::uint8_t command, const std::uint8_t* payload, std::size_t size) {
    const char* name = txmux_wire_command_name(command);
    if (name == nullptr) {
        return result_only(TXMUX_ERR_NOT_IMPLEMENTED);
    }
    // Looked up before the switch, so a command told to fail changes nothing and returns an empty
    // record.
    const auto failing = options_.fail.find(name);
    if (failing != options_.fail.end()) {
        return result_only(failing->second);
    }
    switch (command) {
        case TXMUX_CMD_HELLO: {
            // The typed copy fixes the record at four bytes, whatever type the macro has.
            const std::uint32_t magic = TXMUX_WIRE_PROTOCOL_MAGIC;
            return reply_with(magic);
        }
        case TXMUX_CMD_RESET:
        case TXMUX_CMD_ALL_CHANNELS_OFF:
            // Both lines are cleared before the single publish, so a reader never finds one off
            // and the other still on. The debug bytes and the profile are kept, even on a reset.
            line_a_ = {};
            line_b_ = {};
            publish();
            return {};
        case TXMUX_CMD_BYE:  // the relays keep their places when the host lets go
        case TXMUX_CMD_SAVE_SETTINGS:
        case TXMUX_CMD_READ_SETTINGS:
        case TXMUX_CMD_REBOOT_TO_BOOTLOADER:
            return {};
        case TXMUX_CMD_GET_IDENTITY: {
            GetIdentityInformationResponse identity{};
            copy_text(identity.manufacturer, "Norvale");
            copy_text(identity.product_name, "TXMUX emulator");
            copy_text(identity.controller_name, "txmux-emu");
            identity.hardware_major = 1;
            identity.hardware_minor = 0;
            identity.hardware_bugfix = 2;
            identity.bootloader_major = 0;
            identity.bootloader_minor = 9;
            identity.bootloader_bugfix = 1;
            identity.firmware_major = 1;
            identity.firmware_minor = 0;
            identity.firmware_bugfix = 0;
            identity.serial_number = options_.serial_number;
            return reply_with(identity);
        }
        case TXMUX_CMD_DEBUG_READ: {
            DebugReadResponse response{};
            std::memcpy(response.debug_data, debug_data_.data(), sizeof response.debug_data);
            return reply_with(response);
        }
        case TXMUX_CMD_DEBUG_WRITE: {
            if (size != sizeof(DebugWriteRequest)) {
                return result_only(TXMUX_ERR_INVALID_VALUE);
            }
            std::memcpy(debug_data_.data(), payload, debug_data_.size());
            return {};
        }
        case TXMUX_CMD_GET_CHAIN_STRUCTURE: {
            GetChainStructureResponse chain{};
            // The chain limit makes this fit in a byte. Entries past the length stay zero from the
            // initialisation.
            chain.chain_length = static_cast<std::uint8_t>(options_.chain.size());
            std::memcpy(chain.chain_structure, options_.chain.data(), options_.chain.size());
            return reply_with(chain);
        }
        case TXMUX_CMD_GET_CHANNEL_FOR_LINE_A: {
            ChannelForLineAResponse response{};
            response.module_number = line_a_.module;
            response.channel_number = line_a_.channel;
            return reply_with(response);
        }
        case TXMUX_CMD_GET_CHANNEL_FOR_LINE_B: {
            ChannelForLineBResponse response{};
            response.module_number = line_b_.module;
            response.channel_number = line_b_.channel;
            return reply_with(response);
        }
        case TXMUX_CMD_SET_CHANNEL_FOR_LINE_A:
            return set_line(line_a_, false, payload, size);
        case TXMUX_CMD_SET_CHANNEL_FOR_LINE_B:
            return set_line(line_b_, true, payload, size);
        case TXMUX_CMD_GET_PROFILE: {
            MuxReply reply;
            // The profile is raw bytes kept in a string, empty until one is set.
            reply.record.assign(profile_.begin(), profile_.end());
            return reply;
        }
        case TXMUX_CMD_SET_PROFILE:
            // Takes the length from the request instead of looking for a terminator, so zero bytes
            // survive. The new profile replaces the old one entirely.
            profile_.assign(reinterpret_cast<const char*>(payload), size);
            return {};
        default:
            return result_only(TXMUX_ERR_NOT_IMPLEMENTED);
    }
}

}  // namespace txemu
