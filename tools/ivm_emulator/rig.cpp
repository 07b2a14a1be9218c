/*
 * Finds the component the probes see by joining two text files: the state file gives the channel
 * on line A, and the rig file maps that channel to a component. Nothing is cached, so edits to
 * either file show at the next call of component(). A bad rig file throws, while a missing state
 * file just means an open circuit.
 */
#include "rig.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace txemu {

namespace {

// stoi() throws on missing digits or overflow, and the used counts catch trailing text, so "1:2x"
// and "1:2:3" are refused. "off" has no colon and gives nullopt too.
std::optional<ChannelAddress> parse_address(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    try {
        std::size_t used_module = 0;
        std::size_t used_channel = 0;
        const std::string module = text.substr(0, colon);
        const std::string channel = text.substr(colon + 1);
        const int m = std::stoi(module, &used_module);
        const int c = std::stoi(channel, &used_channel);
        if (used_module != module.size() || used_channel != channel.size()) {
            return std::nullopt;
        }
        return ChannelAddress{m, c};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::map<ChannelAddress, Component> read_rig_file(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read rig file " + path);
    }
    std::map<ChannelAddress, Component> rig;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // The comment is cut before splitting, so a line holding only a comment has no words and
        // is skipped, yet still counts in the line number.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string address_text;
        std::string component_text;
        std::string extra;
        if (!(words >> address_text)) {
            continue;
        }
        const auto address = parse_address(address_text);
        const auto component =
            (words >> component_text) ? Component::parse(component_text) : std::nullopt;
        if (!address || !component || (words >> extra)) {
            throw std::runtime_error(path + ":" + std::to_string(number) +
                                     ": expected MODULE:CHANNEL COMPONENT");
        }
        // If a channel is listed twice, the later line wins.
        rig[*address] = *component;
    }
    return rig;
}

std::optional<ChannelAddress> read_line_a(const std::string& state_path) {
    // The multiplexer emulator writes "line_a=MODULE:CHANNEL" or "line_a=off", one line per
    // line of the chain, and replaces the file in one step.
    std::ifstream file(state_path);
    std::string line;
    while (std::getline(file, line)) {
        static const std::string key = "line_a=";
        // The first line_a entry decides: "line_a=2:17" gives {2, 17}, and "off" gives nullopt
        // without looking further.
        if (line.compare(0, key.size(), key) == 0) {
            return parse_address(line.substr(key.size()));
        }
    }
    return std::nullopt;
}

Rig::Rig(std::string rig_path, std::string state_path)
    : rig_path_(std::move(rig_path)), state_path_(std::move(state_path)) {
    read_rig_file(rig_path_);  // a bad rig file stops the start, not a measurement
}

Component Rig::component() const {
    const auto on_line = read_line_a(state_path_);
    // The rig file is read only when a channel is on; its std::runtime_error then passes to the
    // caller.
    if (on_line) {
        const auto rig = read_rig_file(rig_path_);
        const auto found = rig.find(*on_line);
        if (found != rig.end()) {
            return found->second;
        }
    }
    return Component{Component::Kind::OPEN, 0.0};
}

}  // namespace txemu
