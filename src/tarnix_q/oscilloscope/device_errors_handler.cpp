/*
 * Sorts the errors of a guarded scope by exact type; a swallowed one leaves no trace here but
 * all_ok_ turned false.
 */
#include "tarnix_q/oscilloscope/device_errors_handler.h"

#include <algorithm>
#include <typeinfo>

namespace tarnixq {

DeviceErrorsHandler::DeviceErrorsHandler()
    : kinds_{typeid(txcore::IndexError), typeid(txcore::OSError), typeid(txcore::RuntimeError)} {}

void DeviceErrorsHandler::enter() {
    if (in_scope_) {
        throw DeviceErrorsHandlerNestingError("You should not use more than one level of nesting");
    }
    in_scope_ = true;
}

void DeviceErrorsHandler::leave(std::exception_ptr error) {
    // Cleared before the rethrow below, so that the guard can be entered again after an error that
    // passes through.
    in_scope_ = false;
    if (!error) {
        return;
    }
    if (is_device_error(error)) {
        all_ok_ = false;
        return;
    }
    std::rethrow_exception(error);
}

bool DeviceErrorsHandler::is_device_error(const std::exception_ptr& error) const {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // typeid on the caught reference gives the thrown object's own type, so a class derived
        // from RuntimeError does not match RuntimeError.
        const std::type_index kind(typeid(e));
        return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end();
    } catch (...) {
        return false;
    }
}

}  // namespace tarnixq
