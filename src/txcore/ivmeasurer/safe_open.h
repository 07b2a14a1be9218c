#pragma once
// Safe opening of a board: before a measurer works with a board, open it through a
// temporary handle and check it against the device configuration file "cur.ini" — the
// library version must be a section of the file, the board must answer the identity request,
// its controller name must be the configured one and its firmware must match one of the
// masks listed for that library version. The first failing check closes the board and raises
// an error naming what failed (errors.h: SafeOpenError and its family); with force_open the
// failure is only logged and the board stays open, so that an operator can still use an
// incompatible board on purpose. A board that cannot be opened at all fails even then.
//
// "cur.ini":
//   [Global]
//   Name = <controller name, compared without regard to case>
//   [<library version text>]
//   <any key> = <firmware mask>       one mask per key, as many keys as needed
// A mask is a version ("1.2" = "1.2.0") or two joined by "-" (both ends included).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "txbase/errors.h"

namespace txcore {

// The INI reader's own error: a file that is not a well-formed configuration (a key before
// the first section, a section or a key given twice, a line it cannot read).
TXCORE_ERROR_CLASS(ConfigParseError, public virtual Error);

// A strict dotted version: major.minor[.patch] with an optional pre-release mark "a" or "b"
// and its number ("1.2", "1.2.3", "1.2b4"). A missing patch is 0; a pre-release orders
// before the release of the same number.
struct StrictVersion {
    std::array<unsigned long long, 3> numbers{};
    // 'a' or 'b' with its number; absent for a release.
    std::optional<std::pair<char, unsigned long long>> prerelease;

    // Absent when the text is not a strict version (blanks included).
    static std::optional<StrictVersion> parse(const std::string& text);
    bool operator<(const StrictVersion& other) const;
    bool operator==(const StrictVersion& other) const;
    bool operator<=(const StrictVersion& other) const { return !(other < *this); }
};

// Whether `version` matches `mask`: equal to a single version, or within a range "low-high"
// (ends included). Anything that does not parse, and a mask with other than one "-", matches
// nothing.
bool check_version(const std::string& version, const std::string& mask);

// "cur.ini" as read: sections in file order with their keys (lower-cased) and values
// (without surrounding blanks) in file order.
struct DeviceConfig {
    struct Section {
        std::string title;
        std::vector<std::pair<std::string, std::string>> entries;
        // The value of a key, compared without regard to case.
        std::optional<std::string> value(const std::string& key) const;
    };
    std::vector<Section> sections;

    // The section titled exactly so.
    const Section* section(const std::string& title) const;
};

// Reads and parses a configuration file (UTF-8). OSError when it cannot be read,
// ConfigParseError when it is not well formed.
DeviceConfig read_device_config(const std::string& path);
// Parses configuration text; `name` is used in messages.
DeviceConfig parse_device_config(const std::string& text, const std::string& name = "cur.ini");

// A relative path is taken from the user's configuration folder (user_config_dir()) when the
// file is there, so a user overrides the installed file without touching it; else from the
// measurer modules' folder (txcore/ivmeasurer/ under the data root). An absolute one is used
// unchanged.
std::string resolve_device_config_path(const std::string& path);

// Where the checks write: the shape of the binding's logging callback (level 2 warning,
// 1 error; user data 0).
using SafeOpenLog = std::function<void(std::int32_t level, const wchar_t* text, void* user_data)>;

// What the checks found. Values not reached are absent; the masks are empty until the
// firmware check.
template <class Handle>
struct SafeOpenResult {
    std::unique_ptr<Handle> handle;
    bool status = false;  // every check passed
    std::optional<std::string> controller_name;
    std::optional<std::string> library_version;
    std::optional<std::string> firmware_version;
    std::vector<std::string> firmware_masks;
};

// The handle operations the checks need, whatever binding the handle belongs to.
class SafeOpenDevice {
  public:
    struct Identity {
        std::array<std::uint8_t, 16> controller_name;
        unsigned firmware_major, firmware_minor, firmware_bugfix;
    };
    virtual ~SafeOpenDevice() = default;
    virtual void open_device() = 0;
    virtual void close_device() = 0;
    virtual std::string uri() const = 0;
    virtual std::string lib_version() = 0;
    virtual Identity get_identity_information() = 0;
};

// The checking chain on an unopened device. Fills everything of `result` except the handle.
void run_safe_open_checks(SafeOpenDevice& device, const std::string& config_path,
                          const SafeOpenLog& log, bool force_open,
                          SafeOpenResult<SafeOpenDevice>& result);

// Opens the board at `uri` through a new Handle (constructed as Handle(uri, true), i.e. not
// yet opened) and runs the checks. The handle is returned (open unless a check failed without
// force_open, in which case it is closed and the check's error raised). Errors of other
// kinds from the handle or the INI reader pass through; the handle is then closed as it is
// destroyed.
template <class Handle>
SafeOpenResult<Handle> open_device_safe(const std::string& uri, const std::string& config_path,
                                        const SafeOpenLog& log, bool force_open = false) {
    class Adapter final : public SafeOpenDevice {
      public:
        explicit Adapter(Handle& handle) : handle_(handle) {}
        void open_device() override { handle_.open_device(); }
        void close_device() override { handle_.close_device(); }
        std::string uri() const override { return handle_.uri(); }
        std::string lib_version() override { return handle_.lib_version(); }
        Identity get_identity_information() override {
            const auto record = handle_.get_identity_information();
            Identity identity{};
            identity.controller_name = record.controller_name;
            identity.firmware_major = record.firmware_major;
            identity.firmware_minor = record.firmware_minor;
            identity.firmware_bugfix = record.firmware_bugfix;
            return identity;
        }

      private:
        Handle& handle_;
    };

    auto handle = std::make_unique<Handle>(uri, true);
    Adapter adapter(*handle);
    SafeOpenResult<SafeOpenDevice> found;
    run_safe_open_checks(adapter, config_path, log, force_open, found);
    SafeOpenResult<Handle> result;
    result.handle = std::move(handle);
    result.status = found.status;
    result.controller_name = std::move(found.controller_name);
    result.library_version = std::move(found.library_version);
    result.firmware_version = std::move(found.firmware_version);
    result.firmware_masks = std::move(found.firmware_masks);
    return result;
}

}  // namespace txcore
