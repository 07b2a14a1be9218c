#include "tarnix_q/unix_signal_watcher.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace tarnixq {

namespace {

// [0]: written by the handler, [1]: read by the notifier. -1 while no watcher exists.
int g_socket_pair[2] = {-1, -1};

constexpr int WATCHED_SIGNALS[] = {SIGINT, SIGTERM};

// When the first stop request arrived (CLOCK_MONOTONIC, ns), 0 before it.
std::atomic<std::int64_t> g_first_request_ns{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free,
              "the signal handler needs a lock-free clock slot");

void set_handler(int signal_number, void (*handler)(int), int flags) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(signal_number, &action, nullptr);
}

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

extern "C" void on_unix_signal(int signal_number) {
    const int saved_errno = errno;
    const std::int64_t now = monotonic_ns();
    std::int64_t first = 0;
    if (g_first_request_ns.compare_exchange_strong(first, now)) {
        const unsigned char byte = static_cast<unsigned char>(signal_number);
        // Non-blocking: if the socket is full, a signal is already waiting to be read.
        [[maybe_unused]] const ssize_t written = ::write(g_socket_pair[0], &byte, 1);
    } else if (now - first >= UnixSignalWatcher::REPEAT_WINDOW_MS * 1'000'000LL) {
        // A second request: the shutdown hangs. End the default way, by this signal, once
        // the handler returns.
        set_handler(signal_number, SIG_DFL, 0);
        ::raise(signal_number);
    }
    // Otherwise the same request delivered twice (to the process group, and passed on by a
    // parent such as run.sh or a service manager): the shutdown under way answers both.
    errno = saved_errno;
}

}  // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject* parent) : QObject(parent) {
    if (g_socket_pair[0] != -1) {
        throw std::logic_error("Only one UnixSignalWatcher may exist at a time");
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_socket_pair) != 0) {
        g_socket_pair[0] = g_socket_pair[1] = -1;
        throw std::runtime_error(std::string("socketpair failed: ") + std::strerror(errno));
    }
    notifier_ = std::make_unique<QSocketNotifier>(g_socket_pair[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UnixSignalWatcher::on_readable);
    for (const int s : WATCHED_SIGNALS) {
        set_handler(s, on_unix_signal, SA_RESTART);
    }
}

UnixSignalWatcher::~UnixSignalWatcher() {
    for (const int s : WATCHED_SIGNALS) {
        set_handler(s, SIG_DFL, 0);
    }
    g_first_request_ns = 0;
    notifier_.reset();
    ::close(g_socket_pair[0]);
    ::close(g_socket_pair[1]);
    g_socket_pair[0] = g_socket_pair[1] = -1;
}

void UnixSignalWatcher::on_readable() {
    unsigned char byte = 0;
    while (::read(g_socket_pair[1], &byte, 1) == 1) {
        emit received(byte);
    }
}

}  // namespace tarnixq
