/*
 * Holds the parts of a library binding that are the same for each device library: finding the
 * file, resolving the common functions, decoding text, passing log messages to spdlog and reading
 * a profile into memory that the library requests through a callback. Thread-local variables tell
 * these callbacks which profile read or quiet scope is active on their thread. The functions that
 * the library calls back let no exception escape into C code.
 */
#include "txcore/devicebinding/qorb_binding.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cxxabi.h>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <typeinfo>
#include <utility>

#include "txbase/data_root.h"
#include "txbase/log.h"

namespace txcore {

namespace {

// Length of the valid UTF-8 sequence starting at s[0] (at most `left` bytes), 0 when none.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t left) {
    const unsigned char c = s[0];
    if (c < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // 0xC0 and 0xC1 are left out because they could only begin overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (c == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) {
            low = 0x90;
        } else if (c == 0xF4) {
            high = 0x8F;  // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    // The length test comes first and keeps s[1] inside the input: 0xE2 0x82 with two bytes left
    // needs three, so the result is 0 before the second byte is read.
    if (length > left || s[1] < low || s[1] > high) {
        return 0;
    }
    // Starts at the third byte, as the second was already held to its narrower range.
    for (std::size_t i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::mutex& logger_mutex() {
    static std::mutex m;
    return m;
}

// The buffers handed out by the allocator callback during one profile read on this thread.
// The callback has no user data, so the read in progress is found through this pointer.
struct ProfileBuffers {
    std::vector<std::pair<char*, std::size_t>> buffers;
};
// Null while no read is in progress. One pointer per thread keeps simultaneous reads from
// collecting each other's buffers.
thread_local ProfileBuffers* profile_buffers = nullptr;

void* allocate_profile_buffer(std::size_t size) {
    // Called from C: nothing may throw out of here. A request that cannot be met gets no
    // buffer, which the library must treat as its own failure.
    if (profile_buffers == nullptr || size >= SIZE_MAX - 1) {
        return nullptr;
    }
    // The extra zeroed byte ends a text that fills the whole request: 10 bytes asked for give 11.
    // The limit above keeps size + 1 from wrapping to 0.
    char* buffer = static_cast<char*>(std::calloc(size + 1, 1));
    if (buffer == nullptr) {
        return nullptr;
    }
    try {
        // Recording the buffer is what gets it freed after the read. If the list cannot grow,
        // nobody would own the buffer, so it is released at once.
        profile_buffers->buffers.emplace_back(buffer, size + 1);
    } catch (...) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}

}  // namespace

QString qorb_library_subpath(const std::string& prefix, const QString& system,
                             const QString& machine, int pointer_bits) {
    if (auto subpath = closed_library_subpath(prefix, system, machine, pointer_bits)) {
        return *subpath;
    }
    throw NotImplementedError("Unsupported platform " + system.toStdString());
}

QString qorb_library_path(const std::string& prefix, const QString& folder) {
    const LibraryPlatform platform = LibraryPlatform::current();
    return library_path(
        folder + QLatin1Char('/') +
        qorb_library_subpath(prefix, platform.system, platform.machine, platform.pointer_bits));
}

std::string decode_utf8(const char* bytes, std::size_t size) {
    // The text ends at the first zero byte or at `size`, so a fixed field filled to its last byte
    // needs no terminator. Null counts as empty.
    return decode_utf8_all(bytes, bytes == nullptr ? 0 : strnlen(bytes, size));
}

std::string decode_utf8_all(const char* bytes, std::size_t length) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    // The whole text is checked before a string is made. The position reported is that of the
    // sequence's first byte: "ab" followed by 0xFF fails at position 2.
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = utf8_sequence_length(s + i, length - i);
        if (n == 0) {
            throw ValueError("'utf-8' codec can't decode byte 0x" +
                             QByteArray(1, static_cast<char>(s[i])).toHex().toStdString() +
                             " in position " + std::to_string(i));
        }
        i += n;
    }
    return std::string(bytes == nullptr ? "" : bytes, length);
}

void ensure_library_logger(const char* logger_name) {
    if (spdlog::get(logger_name)) {
        return;
    }
    std::lock_guard<std::mutex> lock(logger_mutex());
    // Another thread may have registered the logger while this one waited for the lock, and spdlog
    // throws when a name is registered twice.
    if (spdlog::get(logger_name)) {
        return;
    }
    // Only warnings and errors reach the terminal, as bare text: the library formats its own
    // messages. A caller that wants everything replaces the logger under the same name.
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_level(spdlog::level::warn);
    sink->set_pattern("%v");
    auto logger = std::make_shared<spdlog::logger>(logger_name, std::move(sink));
    logger->set_level(spdlog::level::trace);
    spdlog::register_logger(std::move(logger));
}

namespace {
thread_local bool library_log_quiet = false;
}  // namespace

QuietLibraryLog::QuietLibraryLog(bool quiet) : previous_(library_log_quiet) {
    // Quiet scopes nest: an inner scope made with false cannot lift the quiet of an outer one.
    // Each restores the value it found, so they must end in reverse order on the thread that began
    // them.
    library_log_quiet = previous_ || quiet;
}

QuietLibraryLog::~QuietLibraryLog() {
    library_log_quiet = previous_;
}

void write_library_log(const char* logger_name, std::int32_t level, const wchar_t* text) noexcept {
    spdlog::level::level_enum spd_level;
    switch (level) {
        case 1:
            spd_level = spdlog::level::err;
            break;
        case 2:
            spd_level = spdlog::level::warn;
            break;
        case 3:
            spd_level = spdlog::level::info;
            break;
        case 4:
            spd_level = spdlog::level::debug;
            break;
        // Messages of other levels are dropped.
        default:
            return;
    }
    if (text == nullptr) {
        return;
    }
    if (library_log_quiet) {
        // Even errors fall to debug here, which the default sink holds back but a logger put in
        // its place can still show.
        spd_level = spdlog::level::debug;
    }
    try {
        auto logger = spdlog::get(logger_name);
        if (!logger) {
            ensure_library_logger(logger_name);
            logger = spdlog::get(logger_name);
        }
        if (logger) {
            const std::string message = QString::fromWCharArray(text).toStdString();
            // The text is passed as an argument, not as the format, because braces in it would
            // otherwise be parsed as placeholders.
            logger->log(spd_level, "{}", message);
        }
    } catch (...) {
        // A message that cannot be written is lost; the library must not see an exception.
    }
}

DeviceLibrary::DeviceLibrary(const QString& path, std::string prefix)
    : prefix_(std::move(prefix)), library_(path) {
    // The pointer types are taken from the table itself, so each signature is written in one
    // place.
    common_.open_device = resolve<decltype(common_.open_device)>("open_device");
    common_.close_device = resolve<decltype(common_.close_device)>("close_device");
    common_.libversion = resolve<decltype(common_.libversion)>("libversion");
    common_.set_logging_callback =
        resolve<decltype(common_.set_logging_callback)>("set_logging_callback");
    common_.reset_locks = resolve<decltype(common_.reset_locks)>("reset_locks");
    common_.fix_usbser_sys = resolve<decltype(common_.fix_usbser_sys)>("fix_usbser_sys");
    common_.get_profile = resolve<decltype(common_.get_profile)>("get_profile");
    common_.set_profile = resolve<decltype(common_.set_profile)>("set_profile");
}

std::string read_library_profile(
    const std::function<std::int32_t(char** text, QorbAllocator allocator)>& call,
    const std::function<void(std::int32_t code)>& validate_call,
    const std::function<void()>& on_bad_pointer) {
    ProfileBuffers buffers;
    // Runs on every way out, including exceptions from the call, the validation or the decoding.
    // It frees the buffers and puts back the pointer of an outer read on this thread, if there was
    // one.
    struct Release {
        ProfileBuffers& buffers;
        ProfileBuffers* previous;
        ~Release() {
            profile_buffers = previous;
            for (const auto& buffer : buffers.buffers) {
                std::free(buffer.first);
            }
        }
    } release{buffers, profile_buffers};
    profile_buffers = &buffers;

    char* text = nullptr;
    const std::int32_t code = call(&text, &allocate_profile_buffer);
    // Put back before validation, so that whatever validate_call does no longer counts as part of
    // this read.
    profile_buffers = release.previous;
    validate_call(code);
    if (text == nullptr) {
        return {};
    }
    for (const auto& [start, size] : buffers.buffers) {
        // The text may start anywhere inside a buffer, and only the bytes from there to its end
        // are searched: 3 bytes into a buffer of 11 leaves 8. The result is copied before the
        // buffers are freed.
        if (text >= start && text < start + size) {
            return decode_utf8(text, static_cast<std::size_t>(start + size - text));
        }
    }
    // Not one of ours: its length is unknown, so it is not read at all.
    on_bad_pointer();
    return {};
}

std::string error_class_name(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    // The demangler returns memory from malloc, hence std::free as deleter. If it fails, the
    // mangled name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : mangled;
    // Keeps what follows the last "::", so "std::runtime_error" becomes "runtime_error".
    const auto colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

void log_handle_close_failure(const std::string& uri, const std::exception& error) noexcept {
    // An exception leaving a noexcept function would end the program, so a failure to log is
    // dropped.
    try {
        TXLOG_WARNING("Closing {} failed: {}({})", uri, error_class_name(error), error.what());
    } catch (...) {
    }
}

}  // namespace txcore
