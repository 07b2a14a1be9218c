/*
 * Drives a multiplexer through a device handle and translates its raw records into the program's
 * types. Opening also reads the chain into chain_, against which connect_channel checks an output
 * before anything reaches the device. Device calls run inside closing_on_device_error, which
 * closes the handle on a device error and passes the error on; after that the device has to be
 * opened again before further use.
 */
#include "txcore/analogmultiplexer/analog_multiplexer.h"

#include <algorithm>

#include "txbase/errors.h"
#include "txcore/analogmultiplexer/txmux/txmux_device_handle.h"

namespace txcore {

namespace {

// A text field of the identity record: UTF-8 with every zero byte taken out.
template <std::size_t N>
std::string identity_text(const std::array<std::uint8_t, N>& bytes) {
    // Zeros are erased one by one instead of cutting at the first, so text after an inner zero
    // survives: "AB", zero, "CD" becomes "ABCD".
    std::string text = decode_utf8_all(reinterpret_cast<const char*>(bytes.data()), N);
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

ModuleTypes module_type(std::uint8_t code) {
    switch (code) {
        case txmux::ChainLength::MODULE_TYPE_A:
            return ModuleTypes::MODULE_TYPE_A;
        case txmux::ChainLength::MODULE_TYPE_AB:
            return ModuleTypes::MODULE_TYPE_AB;
        default:  // an empty slot, or a module this program cannot switch
            return ModuleTypes::NO_MODULE;
    }
}

}  // namespace

AnalogMultiplexer::AnalogMultiplexer(std::string url, bool defer_open)
    : AnalogMultiplexerBase(std::move(url)) {
    // Only a program that makes a multiplexer needs the library; the operator window never
    // does and must start without it.
    txmux::Library::load();
    // The parameter url has been moved from and hides the accessor, hence this->url(). The handle
    // must exist before open_device uses it.
    handle_ = std::make_unique<txmux::TxmuxDeviceHandle>(this->url(), true);
    if (!defer_open) {
        open_device();
    }
}

// Defined here because the header only forward-declares TxmuxDeviceHandle, and unique_ptr needs
// the complete type to delete it.
AnalogMultiplexer::~AnalogMultiplexer() = default;

bool AnalogMultiplexer::is_open() const {
    return handle_->is_open();
}

// Runs the operation and returns its result. A value error such as QorbValueError leaves the
// device open, while QorbDeviceUndefinedError, a RuntimeError, closes it. The bare throw passes on
// the original exception with its own class, even though close_device may have caught another one
// meanwhile.
template <class Operation>
auto AnalogMultiplexer::closing_on_device_error(Operation&& operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const std::exception& e) {
        if (is_multiplexer_device_error(e)) {
            close_device();
        }
        throw;
    }
}

void AnalogMultiplexer::open_device() {
    // Reading the chain is part of the guarded step, so a device that opens but fails to report
    // its chain is closed again.
    closing_on_device_error([&] {
        handle_->open_device();
        read_chain();
    });
}

void AnalogMultiplexer::close_device() {
    try {
        handle_->close_device();
    } catch (const std::exception& e) {
        if (!is_multiplexer_device_error(e)) {
            throw;
        }
    }
}

void AnalogMultiplexer::read_chain() {
    // Cleared before the request: if that fails, the chain is empty and every output is refused,
    // instead of being checked against an outdated chain. Closing does not clear it.
    chain_.clear();
    const txmux::GetChainStructureResponse structure = handle_->get_chain_structure();
    for (const std::uint8_t code : structure.chain_structure) {
        chain_.push_back(module_type(code));
    }
    // Empty slots after the last module address nothing; a gap between modules stays, so that
    // the modules keep their numbers.
    while (!chain_.empty() && chain_.back() == ModuleTypes::NO_MODULE) {
        // The codes A, empty, AB, empty become A, NO_MODULE, AB, so the last module is still
        // number 3.
        chain_.pop_back();
    }
}

void AnalogMultiplexer::connect_channel(const MultiplexerOutput& multiplexer_output) {
    // Named copies: a lambda may not capture structured bindings before C++20 (clang refuses).
    const auto checked = checked_output(multiplexer_output);
    // The check has already thrown for a bad output, outside the guard, so such an output neither
    // reaches nor closes the device.
    const auto module = static_cast<std::uint8_t>(checked.first);
    const auto channel = static_cast<std::uint8_t>(checked.second);
    closing_on_device_error([&] { handle_->set_channel_for_line_a(module, channel); });
}

void AnalogMultiplexer::disconnect_all_channels() {
    closing_on_device_error([&] { handle_->all_channels_off(); });
}

MultiplexerIdentityInformation AnalogMultiplexer::get_identity_information() {
    return closing_on_device_error([&] {
        const txmux::GetIdentityInformationResponse record = handle_->get_identity_information();
        MultiplexerIdentityInformation identity;
        identity.controller_name = identity_text(record.controller_name);
        identity.firmware_version = {record.firmware_major, record.firmware_minor,
                                     record.firmware_bugfix};
        identity.hardware_version = {record.hardware_major, record.hardware_minor,
                                     record.hardware_bugfix};
        identity.manufacturer = identity_text(record.manufacturer);
        identity.product_name = identity_text(record.product_name);
        identity.reserved = identity_text(record.reserved);
        identity.serial_number = record.serial_number;
        return identity;
    });
}

std::optional<MultiplexerOutput> AnalogMultiplexer::get_connected_channel() {
    return closing_on_device_error([&]() -> std::optional<MultiplexerOutput> {
        const txmux::ChannelForLineAResponse line = handle_->get_channel_for_line_a();
        // Modules and channels count from 1, so a zero in either number means that nothing is
        // connected.
        if (line.module_number == 0 || line.channel_number == 0) {
            return std::nullopt;
        }
        // MultiplexerOutput takes the channel first, the reverse of the order in
        // set_channel_for_line_a.
        return MultiplexerOutput(line.channel_number, line.module_number);
    });
}

}  // namespace txcore
