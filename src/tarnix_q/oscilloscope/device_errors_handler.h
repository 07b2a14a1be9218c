#pragma once
// The one place where device errors are swallowed: a scope guard around device calls that
// records a failure instead of letting it through, but only for errors whose type is exactly
// one of its device-error kinds (a derived type passes through, since it means something
// else). The worker then reconnects instead of reporting a frame.

#include <exception>
#include <typeindex>
#include <vector>

#include "txbase/errors.h"

namespace tarnixq {

// Entering a guard that is already in a scope. Never swallowed by the guard.
class DeviceErrorsHandlerNestingError : public txcore::RuntimeError {
  public:
    explicit DeviceErrorsHandlerNestingError(std::string message = {})
        : Error(std::move(message)) {}
};

class DeviceErrorsHandler {
  public:
    // Swallows exactly txcore::IndexError, txcore::OSError and txcore::RuntimeError.
    DeviceErrorsHandler();

    // Adds one more exact type to swallow (e.g. a device library's general failure).
    template <class E>
    void add_device_error_kind() {
        kinds_.emplace_back(typeid(E));
    }

    // True until a swallowed error; only reset_error sets it back.
    bool all_ok() const { return all_ok_; }
    void reset_error() { all_ok_ = true; }
    bool in_scope() const { return in_scope_; }

    // Enters the scope; inside one already: DeviceErrorsHandlerNestingError "You should not
    // use more than one level of nesting", and nothing changes.
    void enter();
    // Leaves the scope. With an error: a device-error kind is swallowed (all_ok becomes
    // false, returns normally); any other error is rethrown.
    void leave(std::exception_ptr error = nullptr);

    // Runs `body` inside the scope. Returns true when it completed, false when a device
    // error was swallowed.
    template <class F>
    bool run(F&& body) {
        enter();
        try {
            body();
        } catch (...) {
            leave(std::current_exception());
            return false;
        }
        leave();
        return true;
    }

    // Whether `error` is exactly one of the swallowed kinds.
    bool is_device_error(const std::exception_ptr& error) const;

  private:
    std::vector<std::type_index> kinds_;
    bool all_ok_ = true;
    bool in_scope_ = false;
};

}  // namespace tarnixq
