#pragma once
// What every binding to one of the maker's device libraries shares (the board library of
// each model, the multiplexer library): where the library file lies, loading it once by full
// path, its logging callback, the result codes, the functions every such library has
// (open/close/version/logging/reset_locks/fix_usbser_sys/profile), the open/closed state of a
// device handle and the calls on its board. A binding is a traits type: its library, its
// logger, its error family and the table of its library's other functions:
//
//   struct VortanBinding {
//       static constexpr const char* PREFIX = "ivm";                       // ivm_open_device ...
//       static constexpr const char* FOLDER = "txcore/ivmeasurer/vortan";  // under the data root
//       static constexpr const char* LOGGER = "vortan.ivm";                // its own logger
//       using Errors = QorbErrors<VortanBinding>;                          // its error family
//       struct Functions : QorbFunctions {
//           using QorbFunctions::QorbFunctions;
//           QorbQuery<GetStatusResponse> get_status{entry("get_status")};
//           QorbCommand<> start_measurement{entry("start_measurement")};
//       };
//   };
//
// Its handle derives from QorbDeviceHandle<VortanBinding> and gives each table entry a
// method of its own (`query(&Functions::get_status, destination)`); QorbLibrary<VortanBinding>
// loads the library and offers the functions that need no board.

#include <QLibrary>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "txbase/errors.h"
#include "txcore/devicebinding/closed_library.h"
#include "txcore/devicebinding/plain_record.h"

namespace txcore {

// A board opened inside a library; negative values name no board.
using device_t = std::int32_t;
// Logging callback of the libraries: level (1 error, 2 warning, 3 info, 4 debug), a
// zero-terminated wide text and the user data given at registration.
using QorbLoggingCallback = void (*)(std::int32_t level, const wchar_t* text, void* user_data);
// Allocator callback of the profile reader.
using QorbAllocator = void* (*)(std::size_t size);

// The library file relative to the binding's folder: "<prefix>-debian/lib<prefix>.so" and
// so on, for a system (lower-case kernel name: "linux", "freebsd", "windows"), the machine the
// system reports ("x86_64", "aarch64") and the pointer width of the process in bits.
// NotImplementedError "Unsupported platform <system>" for systems without a library.
QString qorb_library_subpath(const std::string& prefix, const QString& system,
                             const QString& machine, int pointer_bits);
// The full path of a binding's library for the running process, under the data root.
QString qorb_library_path(const std::string& prefix, const QString& folder);

// UTF-8 text of at most `size` bytes, ending at the first zero byte (a field need not hold
// one). ValueError when the bytes are not valid UTF-8.
std::string decode_utf8(const char* bytes, std::size_t size);
template <std::size_t N>
std::string decode_utf8(const std::array<std::uint8_t, N>& bytes) {
    return decode_utf8(reinterpret_cast<const char*>(bytes.data()), N);
}
// All `size` bytes as UTF-8 text, zero bytes included (they are valid, as U+0000).
// ValueError when the bytes are not valid UTF-8.
std::string decode_utf8_all(const char* bytes, std::size_t size);

// Writes one library message to the named logger: level 1 as an error, 2 as a warning, 3 as
// information, 4 as debug; other levels and a null text are dropped. Safe from any thread;
// never throws (it is called from C).
void write_library_log(const char* logger_name, std::int32_t level, const wchar_t* text) noexcept;

// While one lives, the library messages written on its thread go to the debug level: a
// caller that tries a failing device again and again (a board left unplugged or silent for
// days) keeps the library from repeating at every attempt what it said at the first. Nests.
class QuietLibraryLog {
  public:
    explicit QuietLibraryLog(bool quiet = true);
    ~QuietLibraryLog();
    QuietLibraryLog(const QuietLibraryLog&) = delete;
    QuietLibraryLog& operator=(const QuietLibraryLog&) = delete;

  private:
    bool previous_;
};

// A binding's own logger: without a handler of its own configured, its warnings and errors
// reach standard error as the bare message text and its information and debug messages are
// not shown. Made on first use.
void ensure_library_logger(const char* logger_name);

// One loaded library with the functions that every device library has. The library is never
// unloaded: it may still call its logging callback while the process ends.
class DeviceLibrary {
  public:
    struct CommonFunctions {
        device_t (*open_device)(const char* uri) = nullptr;
        std::int32_t (*close_device)(device_t* device) = nullptr;
        std::int32_t (*libversion)(char* buffer) = nullptr;
        // Its result is not checked: there is nobody to tell.
        std::int32_t (*set_logging_callback)(QorbLoggingCallback callback,
                                             void* user_data) = nullptr;
        std::int32_t (*reset_locks)() = nullptr;
        std::int32_t (*fix_usbser_sys)() = nullptr;
        std::int32_t (*get_profile)(device_t device, char** text,
                                    QorbAllocator allocator) = nullptr;
        std::int32_t (*set_profile)(device_t device, const char* bytes,
                                    std::int32_t length) = nullptr;
    };

    // Loads the file and resolves the common functions "<prefix>_<name>": OSError with the
    // loader's message when the file cannot be loaded or lacks one of them.
    DeviceLibrary(const QString& path, std::string prefix);
    DeviceLibrary(const DeviceLibrary&) = delete;
    DeviceLibrary& operator=(const DeviceLibrary&) = delete;

    const QString& path() const { return library_.path(); }
    const CommonFunctions& common() const { return common_; }

    // The function "<prefix>_<name>", OSError when the library lacks it.
    template <class Function>
    Function resolve(const char* name) const {
        return library_.resolve<Function>((prefix_ + "_" + name).c_str());
    }

  private:
    std::string prefix_;
    ClosedLibrary library_;
    CommonFunctions common_;
};

// The base of a binding's function table. Each entry is resolved as the table is made, when
// the library loads, in the order of the table: the first function missing is the OSError.
class QorbFunctions {
  public:
    explicit QorbFunctions(const DeviceLibrary& library) : library_(library) {}
    QorbFunctions(const QorbFunctions&) = delete;
    QorbFunctions& operator=(const QorbFunctions&) = delete;

    // A function of the library about to be resolved into an entry of the table.
    struct Entry {
        const DeviceLibrary& library;
        const char* name;
    };

  protected:
    Entry entry(const char* name) const { return {library_, name}; }

  private:
    const DeviceLibrary& library_;
};

// A function on a board that answers with a response record: (board, requests..., response).
template <class Response, class... Requests>
struct QorbQuery {
    using Address = std::int32_t (*)(device_t, const Requests*..., Response*);
    QorbQuery(const QorbFunctions::Entry& entry)  // NOLINT: table entries are made from entries
        : name(entry.name), address(entry.library.resolve<Address>(entry.name)) {}
    std::int32_t operator()(device_t board, const Requests*... requests, Response* response) const {
        return address(board, requests..., response);
    }
    const char* name;
    Address address;
};

// A function on a board that answers with its result code alone: (board, requests...).
template <class... Requests>
struct QorbCommand {
    using Address = std::int32_t (*)(device_t, const Requests*...);
    QorbCommand(const QorbFunctions::Entry& entry)  // NOLINT: table entries are made from entries
        : name(entry.name), address(entry.library.resolve<Address>(entry.name)) {}
    std::int32_t operator()(device_t board, const Requests*... requests) const {
        return address(board, requests...);
    }
    const char* name;
    Address address;
};

// The library of one binding, loaded once per process.
template <class Binding>
class QorbLibrary {
  public:
    // The loaded library; loads it (and registers the logging callback) on the first call.
    // Errors of loading (OSError, NotImplementedError) go to the caller, and a later call tries
    // again.
    static QorbLibrary& instance() {
        std::lock_guard<std::mutex> lock(mutex());
        if (loaded() == nullptr) {
            loaded() = new QorbLibrary();  // never deleted: the library stays for the process
        }
        return *loaded();
    }

    // Loads the library now (at program start, for a binding that must be there).
    static void load() { instance(); }

    // The two functions every library has that need no board.
    static void reset_locks() {
        Binding::Errors::validate_call(instance().common().reset_locks(), "reset_locks");
    }
    static void fix_usbser_sys() {
        Binding::Errors::validate_call(instance().common().fix_usbser_sys(), "fix_usbser_sys");
    }

    static bool is_loaded() {
        std::lock_guard<std::mutex> lock(mutex());
        return loaded() != nullptr;
    }

    // Registers the empty callback, so the library no longer calls into the program. For the
    // end of the process, after the last library call; nothing when the library was never
    // loaded.
    static void detach_logging_callback() noexcept {
        std::lock_guard<std::mutex> lock(mutex());
        if (loaded() != nullptr) {
            loaded()->library_.common().set_logging_callback(nullptr, nullptr);
        }
    }

    // The binding's logging callback: the library's messages go to the binding's logger.
    static void logging_callback(std::int32_t level, const wchar_t* text, void*) noexcept {
        write_library_log(Binding::LOGGER, level, text);
    }

    const DeviceLibrary& library() const { return library_; }
    const DeviceLibrary::CommonFunctions& common() const { return library_.common(); }
    const typename Binding::Functions& functions() const { return functions_; }

  private:
    QorbLibrary()
        : library_(qorb_library_path(Binding::PREFIX, QString::fromLatin1(Binding::FOLDER)),
                   Binding::PREFIX),
          functions_(library_) {
        ensure_library_logger(Binding::LOGGER);
        library_.common().set_logging_callback(&QorbLibrary::logging_callback, nullptr);
    }

    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static QorbLibrary*& loaded() {
        static QorbLibrary* library = nullptr;
        return library;
    }

    DeviceLibrary library_;
    typename Binding::Functions functions_;
};

// The profile text through the library's allocator callback: the library asks for buffers
// (zero-filled, one byte more than asked, valid until the text is copied out), writes the
// text into one and stores its address through `text`. Buffers are released whatever the
// outcome; `call` returns the library's result code, which is checked after the release.
// A text address that is not one of the buffers is a QorbUnknownError-kind failure of
// `on_bad_pointer`; no address at all is an empty profile.
std::string read_library_profile(
    const std::function<std::int32_t(char** text, QorbAllocator allocator)>& call,
    const std::function<void(std::int32_t code)>& validate_call,
    const std::function<void()>& on_bad_pointer);

// The part of a device handle that every binding shares: the URI, the held board and the
// functions every library has.
template <class Binding>
class QorbDeviceHandle {
  public:
    using Errors = typename Binding::Errors;
    using Library = QorbLibrary<Binding>;

    // The URI as the library takes it (UTF-8 bytes). A URI with a zero byte inside would be
    // cut short on its way to the library, so it is a ValueError. Opens at once unless
    // defer_open.
    explicit QorbDeviceHandle(std::string uri, bool defer_open = false) : uri_(std::move(uri)) {
        if (uri_.find('\0') != std::string::npos) {
            throw ValueError("Device URI contains a zero byte");
        }
        if (!defer_open) {
            open_device();
        }
    }

    QorbDeviceHandle(const QorbDeviceHandle&) = delete;
    QorbDeviceHandle& operator=(const QorbDeviceHandle&) = delete;

    // A handle that still holds a board closes it. An error escaping a destructor would end
    // the program, so errors of closing are logged and dropped here.
    virtual ~QorbDeviceHandle() {
        try {
            close_device();
        } catch (const std::exception& e) {
            log_close_failure(e);
        } catch (...) {
            log_close_failure(Error("unknown error"));
        }
    }

    const std::string& uri() const { return uri_; }
    bool is_open() const { return device_.has_value(); }

    // True when opened now, false (and no library call) when already open. The library's
    // failure, any negative board value, is a QorbDeviceUndefinedError; the handle stays
    // closed.
    bool open_device() {
        if (device_) {
            return false;
        }
        const device_t device = common().open_device(uri_.c_str());
        if (device < 0) {
            throw typename Errors::QorbDeviceUndefinedError(
                "open_device failed for " + uri_ + ": code " + std::to_string(device) + " (" +
                result_code_meaning(device) + ")");
        }
        device_ = device;
        return true;
    }

    // True when closed now, false (and no library call) when already closed. The held board
    // is forgotten whatever the library answers, so a failed close raises its error and still
    // leaves the handle closed.
    bool close_device() {
        if (!device_) {
            return false;
        }
        device_t device = *device_;
        device_.reset();
        validate_call(common().close_device(&device), "close_device");
        return true;
    }

    // The library's version text; needs no board.
    std::string lib_version() {
        // The library writes at most 8 characters and a zero byte; the buffer is read no
        // further than its own end even when the zero byte is missing.
        std::array<char, 9> buffer = {'0', '0', '.', '0', '0', '.', '0', '0', '\0'};
        validate_call(common().libversion(buffer.data()), "libversion");
        return decode_utf8(buffer.data(), buffer.size());
    }

    std::string get_profile() {
        const device_t board = device();
        return read_library_profile(
            [&](char** text, QorbAllocator allocator) {
                return common().get_profile(board, text, allocator);
            },
            [](std::int32_t code) { Errors::validate_call(code, "get_profile"); },
            [] {
                throw typename Errors::QorbUnknownError(
                    "get_profile failed: the profile text lies outside the buffers given");
            });
    }

    void set_profile(const std::string& source) {
        const device_t board = device();
        if (source.size() > static_cast<std::size_t>(INT32_MAX)) {
            throw typename Errors::QorbValueError("set_profile: a profile of " +
                                                  std::to_string(source.size()) +
                                                  " bytes is longer than the library takes");
        }
        validate_call(
            common().set_profile(board, source.data(), static_cast<std::int32_t>(source.size())),
            "set_profile");
    }

  protected:
    using Functions = typename Binding::Functions;

    // A query of the table on the held board: the response goes into `destination` when one
    // is given, into a fresh zeroed record otherwise, and is returned.
    template <class Response, class... Requests>
    Response query(QorbQuery<Response, Requests...> Functions::*function, Response* destination,
                   const Requests&... requests) {
        const device_t board = device();
        const auto& call = functions().*function;
        Response fresh{};
        Response& response = destination != nullptr ? *destination : fresh;
        validate_call(call(board, &requests..., &response), call.name);
        return response;
    }

    // A command of the table on the held board.
    template <class... Requests>
    void command(QorbCommand<Requests...> Functions::*function, const Requests&... requests) {
        const device_t board = device();
        const auto& call = functions().*function;
        validate_call(call(board, &requests...), call.name);
    }

    // The held board. Without one no library call is made: a request on a closed handle is
    // a QorbDeviceUndefinedError, the error of a lost board, so callers recover from it the
    // same way.
    device_t device() const {
        if (!device_) {
            throw typename Errors::QorbDeviceUndefinedError("request on " + uri_ +
                                                            ", which is not open");
        }
        return *device_;
    }

    static void validate_call(std::int32_t code, const char* call) {
        Errors::validate_call(code, call);
    }
    static const DeviceLibrary::CommonFunctions& common() { return Library::instance().common(); }
    static const Functions& functions() { return Library::instance().functions(); }

  private:
    void log_close_failure(const std::exception& e) const noexcept;

    std::string uri_;
    std::optional<device_t> device_;
};

// The class name of an error without its namespaces or enclosing classes
// ("QorbDeviceUndefinedError", "BadFirmwareVersion").
std::string error_class_name(const std::exception& error);

// Writes "Closing <uri> failed: <error>" to the program's log.
void log_handle_close_failure(const std::string& uri, const std::exception& error) noexcept;

template <class Binding>
void QorbDeviceHandle<Binding>::log_close_failure(const std::exception& e) const noexcept {
    log_handle_close_failure(uri_, e);
}

}  // namespace txcore
