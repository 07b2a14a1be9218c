#include "txcore/measurementmanager/device_libraries.h"

#include <exception>

#include "txbase/log.h"
#include "txcore/analogmultiplexer/txmux/txmux_device_handle.h"
#include "txcore/devicebinding/qorb_binding.h"
#include "txcore/ivmeasurer/pellix/pellix_device_handle.h"
#include "txcore/ivmeasurer/vortan/ivm_device_handle.h"

namespace txcore {

void load_device_libraries() {
    vortan::Library::load();
    // The operator program never drives an older-model board, so a missing or broken older
    // library must not stop it: the failure is logged here and raised again only when an
    // IVMeasurerPellix is made (which loads the library itself).
    try {
        pellix::Library::load();
    } catch (const std::exception& e) {
        TXLOG_WARNING("The older board model's library is not available: {}({})",
                      error_class_name(e), e.what());
    }
}

void detach_device_libraries() noexcept {
    vortan::Library::detach_logging_callback();
    pellix::Library::detach_logging_callback();
    // Loaded only when a multiplexer was made; nothing to do otherwise.
    txmux::Library::detach_logging_callback();
}

}  // namespace txcore
