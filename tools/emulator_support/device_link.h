#pragma once
// What every device emulator shares: a pseudo-terminal that stands for the device's serial
// line, published under a chosen path, and the signals that unplug the device.

#include <chrono>
#include <string>

namespace txemu {

// A serial line made of a pseudo-terminal. The slave is put into raw mode at once (before any
// host can open it, so no echo or line editing ever touches the protocol) and its own slave
// descriptor stays open, so that a host closing the line does not hang up the master. The
// slave is published as a symbolic link at link_path, made under a temporary name and renamed
// into place, so a host never sees a half-made link. Destroying the object (or unplug) removes
// the link and closes the line: the host then sees a hang-up, as with a pulled USB cable.
class DeviceLink {
  public:
    // Throws std::runtime_error with a one-line reason.
    explicit DeviceLink(std::string link_path);
    ~DeviceLink();
    DeviceLink(const DeviceLink&) = delete;
    DeviceLink& operator=(const DeviceLink&) = delete;

    int master() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }
    const std::string& link_path() const { return link_path_; }

    // Writes all bytes, waiting at most timeout for a host that does not read; false when the
    // bytes could not all be written (they are then dropped, as on a real line).
    bool write_all(const void* data, size_t size, std::chrono::milliseconds timeout);

    void unplug();

  private:
    std::string link_path_;
    std::string slave_path_;
    int master_ = -1;
    int slave_ = -1;
};

// SIGTERM, SIGINT and SIGHUP as a descriptor that becomes readable, so an emulator waits for
// requests and for the end in one poll. One per process.
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    int fd() const;
    bool raised() const;
};

// Waits up to duration, returning early (true) when the stop signal is raised.
bool wait_for_stop(const StopSignal& stop, std::chrono::milliseconds duration);

}  // namespace txemu
