/*
 * Simulates a multiplexer without hardware: it has a fixed chain of type A modules, checks outputs
 * by the shared base-class rules and remembers the connected one in connected_.
 */
#include "txcore/analogmultiplexer/analog_multiplexer_virtual.h"

namespace txcore {

AnalogMultiplexerVirtual::AnalogMultiplexerVirtual(std::string url, bool defer_open)
    : AnalogMultiplexerBase(std::move(url)) {
    // Filled even with defer_open, so outputs can be checked before opening.
    chain_.assign(NUMBER_OF_MODULES, ModuleTypes::MODULE_TYPE_A);
    if (!defer_open) {
        open_device();
    }
}

void AnalogMultiplexerVirtual::connect_channel(const MultiplexerOutput& multiplexer_output) {
    // Called only for its exception: a refused output leaves connected_ as it was.
    checked_output(multiplexer_output);
    connected_ =
        MultiplexerOutput(multiplexer_output.channel_number, multiplexer_output.module_number);
}

MultiplexerIdentityInformation AnalogMultiplexerVirtual::get_identity_information() {
    MultiplexerIdentityInformation identity;
    identity.controller_name = "Virtual controller name";
    identity.firmware_version = {1, 2, 3};
    identity.hardware_version = {4, 5, 6};
    identity.manufacturer = "Norvale";
    identity.product_name = "Virtual analog multiplexer";
    identity.reserved = "Reserved field";
    identity.serial_number = 123456789;
    return identity;
}

// Unlike the base version it catches nothing, so it never returns false.
bool AnalogMultiplexerVirtual::reconnect() {
    close_device();
    open_device();
    return true;
}

}  // namespace txcore
