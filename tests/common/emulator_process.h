#pragma once
// A device emulator (tools/*_emulator) run as a real process for one test or benchmark: it
// publishes its line under a link in a temporary folder of its own; destroying the object
// unplugs it (SIGTERM) and reaps it. Its stderr goes to a file the test can read (--debug logs
// there). A start that fails throws std::runtime_error (a test then fails with the reason).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace txtest {

class EmulatorProcess {
  public:
    // Starts program with --link <folder>/<link_name> and args; waits (bounded) for the link.
    EmulatorProcess(const std::string& program, const std::vector<std::string>& args,
                    const std::string& link_name = "ttyEMU0") {
        char folder[] = "/tmp/tx-emulator-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = folder;
        link_ = folder_ + "/" + link_name;
        log_ = folder_ + "/emulator.log";
        try {
            start(program, args);
        } catch (...) {
            cleanup();
            throw;
        }
    }

    ~EmulatorProcess() { cleanup(); }

    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;

    const std::string& link() const { return link_; }
    std::string uri() const { return "com://" + link_; }
    bool running() const { return pid_ > 0; }

    // Sends a signal and waits (bounded) for the end; SIGTERM is an unplugged device.
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, signal);
        wait_for_exit(std::chrono::seconds(10));
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    // Waits (bounded) for the emulator to end on its own; true when it did.
    bool wait_for_exit(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_status_ = status;
                pid_ = 0;
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    int exit_status() const { return exit_status_; }

    // Unplugs the device (when it still runs) and plugs a new one in at the same link, as a
    // board pulled out and put back into the same socket.
    void replug(const std::string& program, const std::vector<std::string>& args) {
        stop();
        start(program, args);
    }

    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // CPU time (user and system) the emulator used so far, in seconds.
    double cpu_seconds() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto end_of_name = text.rfind(')');
        if (end_of_name == std::string::npos) {
            return 0.0;
        }
        std::istringstream fields(text.substr(end_of_name + 2));
        std::string field;
        unsigned long long utime = 0;
        unsigned long long stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

  private:
    void cleanup() {
        stop();
        std::remove(log_.c_str());
        ::rmdir(folder_.c_str());
    }

    void start(const std::string& program, const std::vector<std::string>& args) {
        // The emulator ends with this process, also when a test dies without cleaning up.
        std::vector<std::string> argv_text{program, "--link", link_, "--exit-with-parent"};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argv_text) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int error =
            posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            pid_ = 0;
            throw std::runtime_error("cannot start " + program);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        struct stat info {};
        while (::stat(link_.c_str(), &info) != 0) {
            if (wait_for_exit(std::chrono::milliseconds(0)) && pid_ == 0) {
                throw std::runtime_error(program + " ended early: " + log());
            }
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error(program + " published no link: " + log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::string folder_;
    std::string link_;
    std::string log_;
    pid_t pid_ = 0;
    int exit_status_ = -1;
};

}  // namespace txtest
