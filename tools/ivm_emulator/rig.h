#pragma once
// The test rig: this board's probes reach the board under test through the emulated
// multiplexer chain. The rig file says which component sits behind each module:channel; the
// multiplexer emulator's state file says which channel is on line A right now. A planted fault
// is one changed line of the rig file, which is read again for every measurement.
//
// Rig file, one channel a line, '#' starts a comment:
//     1:1 resistor:1000
//     2:17 diode

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "probe_circuit.h"

namespace txemu {

using ChannelAddress = std::pair<int, int>;  // module, channel; both from 1

// The rig file's map; std::runtime_error naming the line when a line cannot be read.
std::map<ChannelAddress, Component> read_rig_file(const std::string& path);

// The channel on line A according to the multiplexer emulator's state file; absent when no
// channel is on or the file is not there (a chain that never switched).
std::optional<ChannelAddress> read_line_a(const std::string& state_path);

class Rig {
  public:
    Rig(std::string rig_path, std::string state_path);
    // What the probes see now: the component of the channel on line A, an open circuit when no
    // channel is on or the channel leads nowhere.
    Component component() const;

  private:
    std::string rig_path_;
    std::string state_path_;
};

}  // namespace txemu
