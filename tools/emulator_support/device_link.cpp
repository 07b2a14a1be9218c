/*
 * Gives an emulator a pseudo-terminal under a chosen path and turns termination signals into a
 * pollable descriptor. The constructor opens both ends, makes the slave raw, then publishes the
 * link last, so a host that finds the path finds a configured line. Bytes go out through the
 * non-blocking master against a deadline. Signal state is process-wide: the handler sets a flag
 * and writes to a pipe, and wait_for_stop sleeps on that pipe while testing the flag.
 */
#include "device_link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace txemu {

namespace {

// Reads errno, so it must run before any cleanup call that could overwrite it; the constructor
// therefore builds the error first and unplugs afterwards.
std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// readlink adds no terminator, so the returned length bounds the string. A missing path or one
// that is not a link gives an empty string.
std::string read_link(const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

int stop_pipe[2] = {-1, -1};
std::atomic<bool> stop_raised{false};

// Sets the flag before writing the byte, so a poll woken by the pipe finds it set. A full pipe
// just loses the byte, as the flag and earlier bytes already tell of the stop. errno is restored
// for the interrupted code.
extern "C" void on_stop_signal(int) {
    const int saved = errno;
    stop_raised = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stop_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

DeviceLink::DeviceLink(std::string link_path) : link_path_(std::move(link_path)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        const auto error = system_error("cannot create a pseudo-terminal");
        unplug();
        throw error;
    }
    char name[256];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        const auto error = system_error("cannot name the pseudo-terminal");
        unplug();
        throw error;
    }
    slave_path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || ::tcgetattr(slave_, &raw) != 0) {
        const auto error = system_error("cannot open " + slave_path_);
        unplug();
        throw error;
    }
    ::cfmakeraw(&raw);
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0) {
        const auto error = system_error("cannot make " + slave_path_ + " raw");
        unplug();
        throw error;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    const std::string temporary = link_path_ + ".new." + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    // symlink fails on an existing name, whereas the rename below replaces an old link in one
    // step.
    if (::symlink(slave_path_.c_str(), temporary.c_str()) != 0) {
        const auto error = system_error("cannot create the link " + temporary);
        unplug();
        throw error;
    }
    if (::rename(temporary.c_str(), link_path_.c_str()) != 0) {
        const auto error = system_error("cannot publish the link " + link_path_);
        ::unlink(temporary.c_str());
        unplug();
        throw error;
    }
}

DeviceLink::~DeviceLink() {
    unplug();
}

// Also cleans up a half-built object, since a throwing constructor runs no destructor. Cleared
// members make a second call harmless.
void DeviceLink::unplug() {
    // Another emulator may have published the same path since; its link stays.
    if (!slave_path_.empty() && read_link(link_path_) == slave_path_) {
        ::unlink(link_path_.c_str());
    }
    slave_path_.clear();
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

bool DeviceLink::write_all(const void* data, size_t size, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0 && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        // EAGAIN means the terminal's buffer is full: wait below for room, then send the rest.
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return size == 0;
}

// The pipe must exist before the handlers that write to it are installed.
StopSignal::StopSignal() {
    if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw system_error("cannot create a pipe");
    }
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signal, &action, nullptr);
    }
    // A host that vanishes mid-write must not kill the device.
    ::signal(SIGPIPE, SIG_IGN);
}

StopSignal::~StopSignal() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        ::signal(signal, SIG_DFL);
    }
    ::close(stop_pipe[0]);
    ::close(stop_pipe[1]);
    stop_pipe[0] = stop_pipe[1] = -1;
}

int StopSignal::fd() const {
    return stop_pipe[0];
}

bool StopSignal::raised() const {
    return stop_raised;
}

// The pipe is not drained here, so a signal landing between the flag test and poll still wakes it
// at once. The remaining time is recomputed each round: after a wake-up 30 ms into a 100 ms wait,
// about 70 ms remain.
bool wait_for_stop(const StopSignal& stop, std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (!stop.raised()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{stop.fd(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
    return true;
}

}  // namespace txemu
