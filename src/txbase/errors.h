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

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace txcore {

class Error : public std::exception {
  public:
    explicit Error(std::string message = {}) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

  private:
    std::string message_;
};

#define TXCORE_ERROR_CLASS(Name, ...)                                          \
    class Name : __VA_ARGS__ {                                                 \
      public:                                                                  \
        explicit Name(std::string message = {}) : Error(std::move(message)) {} \
    }

TXCORE_ERROR_CLASS(ValueError, public virtual Error);
TXCORE_ERROR_CLASS(RuntimeError, public virtual Error);
TXCORE_ERROR_CLASS(NotImplementedError, public RuntimeError);
TXCORE_ERROR_CLASS(OSError, public virtual Error);
TXCORE_ERROR_CLASS(FileNotFoundError, public OSError);
TXCORE_ERROR_CLASS(IndexError, public virtual Error);

// Whatever a device reported or answered, in any family: a refused request, an unusable
// answer, a lost device. Programs tell it from an error in their own input by this class
// (a device that refuses a value is not the user's bad value).
TXCORE_ERROR_CLASS(DeviceError, public virtual Error);
// A device's answer that cannot be used (a record outside its protocol). Of the value family,
// so it leaves the device open.
TXCORE_ERROR_CLASS(DeviceValueError, public DeviceError, public ValueError);

// What a result code of the maker's libraries means, in a few words.
inline const char* result_code_meaning(std::int32_t code) {
    switch (code) {
        case 0:
            return "success";
        case -1:
            return "device error";
        case -2:
            return "not implemented";
        case -3:
            return "invalid value";
        case -4:
            return "no device";
        default:
            return "unknown error";
    }
}

// The errors of a board library binding (result codes of the maker's libraries). Every
// binding has a family of its own, so that a handler for one library's
// QorbDeviceUndefinedError does not catch another's: a binding names its family with a tag
// type, e.g. `using Errors = QorbErrors<struct VortanTag>;`.
template <class Tag>
struct QorbErrors {
    TXCORE_ERROR_CLASS(QorbError, public DeviceError);
    TXCORE_ERROR_CLASS(QorbValueError, public QorbError, public ValueError);
    TXCORE_ERROR_CLASS(QorbNotImplementedError, public QorbError, public NotImplementedError);
    TXCORE_ERROR_CLASS(QorbNoDeviceError, public QorbError, public RuntimeError);
    TXCORE_ERROR_CLASS(QorbDeviceUndefinedError, public QorbError, public RuntimeError);
    TXCORE_ERROR_CLASS(QorbUnknownError, public QorbError, public RuntimeError);

    // Raises the class of a failing result code, its message naming the library function
    // that answered it ("set_channel_for_line_a failed: code -1 (device error)"); success (0)
    // returns.
    static void validate_call(std::int32_t code, const char* call = "library call") {
        if (code == 0) {
            return;
        }
        const std::string message = std::string(call) + " failed: code " + std::to_string(code) +
                                    " (" + result_code_meaning(code) + ")";
        switch (code) {
            case -1:  // the general failure and the undefined device share this code
                throw QorbDeviceUndefinedError(message);
            case -2:
                throw QorbNotImplementedError(message);
            case -3:
                throw QorbValueError(message);
            case -4:
                throw QorbNoDeviceError(message);
            default:
                throw QorbUnknownError(message);
        }
    }
};

// Errors of the safe opening of a board (configuration, library and firmware checks).
TXCORE_ERROR_CLASS(SafeOpenError, public virtual Error);
TXCORE_ERROR_CLASS(ConfigError, public SafeOpenError);
TXCORE_ERROR_CLASS(BadConfig, public ConfigError);
TXCORE_ERROR_CLASS(GINFError, public SafeOpenError);

class ConfigNotFound : public ConfigError {
  public:
    explicit ConfigNotFound(std::string path) : Error(path), path_(std::move(path)) {}
    const std::string& path() const noexcept { return path_; }

  private:
    std::string path_;
};

class OpenDeviceError : public SafeOpenError {
  public:
    // The cause, the opening's own error text, is for messages; the safe opening's log line
    // shows the class alone.
    explicit OpenDeviceError(std::string cause = {}) : Error(std::move(cause)) {}
};

// A board that answers but does not fit the configuration. The four values are what the
// firmware panel shows: the board's controller name, the library version, the board's
// firmware version ("major.minor.bugfix") and the firmware masks configured for that library
// version, in file order.
class BoardMismatchError : public SafeOpenError {
  public:
    BoardMismatchError(std::string controller_name, std::string library_version,
                       std::string firmware_version, std::vector<std::string> firmware_masks)
        : Error(describe(controller_name, library_version, firmware_version, firmware_masks)),
          controller_name_(std::move(controller_name)),
          library_version_(std::move(library_version)),
          firmware_version_(std::move(firmware_version)),
          firmware_masks_(std::move(firmware_masks)) {}

    const std::string& controller_name() const noexcept { return controller_name_; }
    const std::string& library_version() const noexcept { return library_version_; }
    const std::string& firmware_version() const noexcept { return firmware_version_; }
    const std::vector<std::string>& firmware_masks() const noexcept { return firmware_masks_; }

  protected:
    static std::string describe(const std::string& name, const std::string& library,
                                const std::string& firmware,
                                const std::vector<std::string>& masks) {
        std::string text = "'" + name + "', '" + library + "', '" + firmware + "', [";
        for (std::size_t i = 0; i < masks.size(); ++i) {
            text += (i == 0 ? "'" : ", '") + masks[i] + "'";
        }
        return text + "]";
    }

  private:
    std::string controller_name_;
    std::string library_version_;
    std::string firmware_version_;
    std::vector<std::string> firmware_masks_;
};

class BadControllerName : public BoardMismatchError {
  public:
    // The most-derived class initialises the virtual base, so the message is given here too.
    BadControllerName(std::string controller_name, std::string library_version,
                      std::string firmware_version, std::vector<std::string> firmware_masks)
        : Error(describe(controller_name, library_version, firmware_version, firmware_masks)),
          BoardMismatchError(std::move(controller_name), std::move(library_version),
                             std::move(firmware_version), std::move(firmware_masks)) {}
};

class BadFirmwareVersion : public BoardMismatchError {
  public:
    // The most-derived class initialises the virtual base, so the message is given here too.
    BadFirmwareVersion(std::string controller_name, std::string library_version,
                       std::string firmware_version, std::vector<std::string> firmware_masks)
        : Error(describe(controller_name, library_version, firmware_version, firmware_masks)),
          BoardMismatchError(std::move(controller_name), std::move(library_version),
                             std::move(firmware_version), std::move(firmware_masks)) {}
};
// The networked ASA analyser: one class per status of its client library. Lost contact and
// analyser failures are runtime errors (the worker reconnects); refused values are value
// errors. AsaTimeoutError: an operation that stays "in progress" beyond its time limit.
TXCORE_ERROR_CLASS(AsaError, public DeviceError);
TXCORE_ERROR_CLASS(AsaServerResponseError, public AsaError, public RuntimeError);
TXCORE_ERROR_CLASS(AsaInternalServerError, public AsaError, public RuntimeError);
TXCORE_ERROR_CLASS(AsaValueError, public AsaError, public ValueError);
TXCORE_ERROR_CLASS(AsaTypeError, public AsaError, public ValueError);
TXCORE_ERROR_CLASS(AsaFormatError, public AsaError, public ValueError);
TXCORE_ERROR_CLASS(AsaConnectionError, public AsaError, public RuntimeError);
TXCORE_ERROR_CLASS(AsaTimeoutError, public AsaError, public RuntimeError);

// An analog multiplexer output that cannot be switched (module outside the chain or an empty
// slot, channel outside 1 ... 64, a number missing); the message is always
// "Invalid module or channel number".
TXCORE_ERROR_CLASS(BadMultiplexerOutputError, public ValueError);

}  // namespace txcore
