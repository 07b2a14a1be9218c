#pragma once
// The error classes shared by every library of the program.
//
// Errors are exceptions named after what failed. The code decides by category, so the
// categories are classes too:
//
//   Error                    base of everything, holds the message
//   ├── ValueError           an invalid value: bad settings, bad records, bad files
//   ├── RuntimeError         a failure while running (devices, libraries)
//   │   └── NotImplementedError
//   ├── OSError              an operating-system failure
//   │   └── FileNotFoundError
//   └── IndexError
//
// Error is a virtual base, so a class in two families derives from both and still holds one
// message. Such a class must call Error(message) itself in its constructor, because the
// most-derived class initialises a virtual base:
//
//   class QorbValueError : public QorbError, public ValueError {
//   public:
//       explicit QorbValueError(std::string m = {}) : Error(std::move(m)) {}
//   };
//
// "Exactly this kind, not a derived one" is typeid(e) == typeid(RuntimeError).

#include <exception>
#include <string>
#include <utility>

namespace txcore {

class Error : public std::exception {
public:
    explicit Error(std::string message = {}) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

#define TXCORE_ERROR_CLASS(Name, ...)                                 \
    class Name : __VA_ARGS__ {                                        \
    public:                                                           \
        explicit Name(std::string message = {}) : Error(std::move(message)) {} \
    }

TXCORE_ERROR_CLASS(ValueError, public virtual Error);
TXCORE_ERROR_CLASS(RuntimeError, public virtual Error);
TXCORE_ERROR_CLASS(NotImplementedError, public RuntimeError);
TXCORE_ERROR_CLASS(OSError, public virtual Error);
TXCORE_ERROR_CLASS(FileNotFoundError, public OSError);
TXCORE_ERROR_CLASS(IndexError, public virtual Error);

// The networked ASA analyser: one class per status of its client library. Lost contact and
// analyser failures are runtime errors (the worker reconnects); refused values are value
// errors. AsaTimeoutError: an operation that stays "in progress" beyond its time limit.
TXCORE_ERROR_CLASS(AsaError, public virtual Error);
TXCORE_ERROR_CLASS(AsaServerResponseError, public AsaError, public RuntimeError);
TXCORE_ERROR_CLASS(AsaInternalServerError, public AsaError, public RuntimeError);
TXCORE_ERROR_CLASS(AsaValueError, public AsaError, public ValueError);
TXCORE_ERROR_CLASS(AsaTypeError, public AsaError, public ValueError);
TXCORE_ERROR_CLASS(AsaFormatError, public AsaError, public ValueError);
TXCORE_ERROR_CLASS(AsaConnectionError, public AsaError, public RuntimeError);
TXCORE_ERROR_CLASS(AsaTimeoutError, public AsaError, public RuntimeError);

}  // namespace txcore
