#include "txcore/ivmeasurer/device_libraries.h"

#include "txcore/analogmultiplexer/txmux/txmux_device_handle.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace txcore {

void load_device_libraries() {
    vortan::load_library();
}

void detach_device_libraries() noexcept {
    vortan::detach_library_logging();
    // Loaded only when a multiplexer was made; nothing to do otherwise.
    txmux::detach_library_logging();
}

}  // namespace txcore
