/*
 * Picks the multiplexer class from the form of the address and gives the caller sole ownership of
 * the new object.
 */
#include "txcore/analogmultiplexer/multiplexer_address.h"

#include "txbase/errors.h"
#include "txcore/analogmultiplexer/analog_multiplexer.h"
#include "txcore/analogmultiplexer/analog_multiplexer_virtual.h"

namespace txcore {

std::unique_ptr<AnalogMultiplexerBase> create_multiplexer(const std::string& address,
                                                          bool defer_open) {
    if (address == "virtual") {
        return std::make_unique<AnalogMultiplexerVirtual>(address, defer_open);
    }
    if (address.rfind("com:", 0) == 0) {
        // The library takes the whole address as its device URI.
        return std::make_unique<AnalogMultiplexer>(address, defer_open);
    }
    throw ValueError("Unknown multiplexer address \"" + address +
                     "\" (known forms: virtual, com://<serial port>)");
}

}  // namespace txcore
