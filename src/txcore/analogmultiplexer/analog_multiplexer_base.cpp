#include "txcore/analogmultiplexer/analog_multiplexer_base.h"

#include "txbase/errors.h"

namespace txcore {

bool is_multiplexer_device_error(const std::exception& error) {
    return dynamic_cast<const OSError*>(&error) != nullptr ||
           dynamic_cast<const RuntimeError*>(&error) != nullptr;
}

bool AnalogMultiplexerBase::is_correct_output(const MultiplexerOutput& output) const {
    if (!output.module_number || !output.channel_number) {
        return false;
    }
    const int module = *output.module_number;
    const int channel = *output.channel_number;
    // Module n is the n-th position of the chain, and only a switching module has channels:
    // counting modules past an empty slot would send module n to another place.
    return module >= 1 && static_cast<std::size_t>(module) <= chain_.size() &&
           chain_[static_cast<std::size_t>(module) - 1] != ModuleTypes::NO_MODULE &&
           channel >= MIN_CHANNEL_NUMBER && channel <= MAX_CHANNEL_NUMBER;
}

std::pair<int, int> AnalogMultiplexerBase::checked_output(const MultiplexerOutput& output) const {
    if (!is_correct_output(output)) {
        throw BadMultiplexerOutputError("Invalid module or channel number");
    }
    return {*output.module_number, *output.channel_number};
}

bool AnalogMultiplexerBase::reconnect() {
    close_device();
    try {
        open_device();
    } catch (const std::exception& e) {
        if (is_multiplexer_device_error(e)) {
            return false;
        }
        throw;
    }
    return true;
}

}  // namespace txcore
