/*
 * Construction leads from an empty folder to a server that takes connections: a port is chosen,
 * initdb runs to its end, then start() launches the server and polls until it answers. stop() and
 * start() may then alternate on the same data and port, so a URL handed out earlier stays good.
 * initdb, the server and psql are launched through spawn(), which sends their output to log files
 * that exception texts quote. pid_ is positive from the server's launch until its process has been
 * reaped.
 */
#pragma once
// A PostgreSQL server of its own for a test: a cluster made by initdb in a temporary folder,
// the server on 127.0.0.1 at a free port and a Unix socket in that folder, password
// authentication (scram-sha-256) for the one role. The server refuses to run as root, so under
// root the cluster belongs to the unprivileged user "nobody" and every server program runs as
// that user. Destroying the object stops the server (fast shutdown) and removes the folder.

#include <arpa/inet.h>
#include <fcntl.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace txtest {

class PostgresServer {
  public:
    static constexpr char ROLE[] = "tarnix";
    static constexpr char PASSWORD[] = "Pw-7c1e-not-in-any-output";

    // The folder of the server programs, absent when PostgreSQL is not installed.
    static std::optional<std::string> bin_dir() {
        glob_t found{};
        std::optional<std::string> newest;
        if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
            for (std::size_t i = 0; i < found.gl_pathc; ++i) {
                std::string path = found.gl_pathv[i];
                // Cuts the program name off: /usr/lib/postgresql/16/bin/initdb becomes
                // /usr/lib/postgresql/16/bin.
                newest = path.substr(0, path.size() - std::string("/initdb").size());
            }
        }
        ::globfree(&found);
        return newest;
    }

    // Why no server can be started here, or nothing when one can.
    static std::optional<std::string> unavailable() {
        if (!bin_dir()) {
            return "PostgreSQL is not installed (Debian package postgresql)";
        }
        if (::geteuid() == 0 && ::getpwnam("nobody") == nullptr) {
            return "running as root and there is no user \"nobody\" to run the server as";
        }
        return std::nullopt;
    }

    // Needs unavailable() to have returned nothing: bin_dir() and, under root, the entry of
    // "nobody" are used as present.
    PostgresServer() {
        bin_ = *bin_dir();
        // mkdtemp() writes the final name over the X's, hence a writable array. The folder gets
        // mode 0700, so under root it must be handed to nobody before initdb can work in it.
        char folder[] = "/tmp/tx-pg-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        folder_ = folder;
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
            if (::chown(folder, uid_, gid_) != 0) {
                throw std::runtime_error("cannot give the cluster folder to nobody");
            }
        }
        const std::string password_file = folder_ + "/password";
        // The temporary stream closes at the end of the statement, so the password is on file
        // before initdb reads it.
        std::ofstream(password_file) << PASSWORD << '\n';
        if (uid_ >= 0 && ::chown(password_file.c_str(), uid_, gid_) != 0) {
            throw std::runtime_error("cannot give the password file to nobody");
        }
        port_ = free_port();
        // A fixed encoding and locale keep sorting independent of the machine's settings.
        // --no-sync skips the flush to disk, which a throwaway cluster does not need.
        run_to_end({bin_ + "/initdb", "-D", data(), "-U", ROLE, "--auth=scram-sha-256",
                    "--pwfile=" + password_file, "--no-sync", "-E", "UTF8", "--locale=C"});
        start();
    }

    ~PostgresServer() {
        // The server must be gone before its files are removed under it.
        stop();
        QDir(QString::fromStdString(folder_)).removeRecursively();
    }

    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int port() const { return port_; }
    bool running() const { return pid_ > 0; }

    std::string url(const std::string& database) const {
        return std::string("postgresql://") + ROLE + "@127.0.0.1:" + std::to_string(port_) + "/" +
               database;
    }

    // Starts the server (again, after stop(): same cluster, same port) and waits until it
    // takes connections.
    void start() {
        if (pid_ > 0) {
            return;
        }
        // -k moves the Unix socket out of the system's default folder, where an unprivileged user
        // may not be able to write. fsync=off gives up crash recovery for speed.
        pid_ = spawn({bin_ + "/postgres", "-D", data(), "-p", std::to_string(port_), "-k", folder_,
                      "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off"},
                     folder_ + "/server.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            QProcess ready;
            ready.start(QString::fromStdString(bin_ + "/pg_isready"),
                        {"-h", "127.0.0.1", "-p", QString::number(port_), "-t", "1"});
            // pg_isready exits with 0 once the server accepts connections, and needs no password
            // for that.
            if (ready.waitForFinished(5000) && ready.exitCode() == 0) {
                return;
            }
            int status = 0;
            // A server that died is noticed at the next poll instead of after 60 seconds.
            // waitpid() also reaps it, so pid_ must be cleared, or stop() would signal a number
            // that is no longer ours.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                throw std::runtime_error("the server stopped at its start: " + log());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        throw std::runtime_error("the server did not come up: " + log());
    }

    // Fast shutdown: clients are cut off, the server ends cleanly.
    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGINT);
        // The signal above asks for the fast shutdown. After 30 seconds without an end the server
        // is killed outright.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    // Runs SQL as the server's role in a database ("postgres" is always there).
    void sql(const std::string& statement, const std::string& database = "postgres") const {
        // -X leaves the user's psqlrc out, and a failed statement gives a non-zero exit, which
        // run_to_end() turns into an exception. Pass CREATE DATABASE on its own: statements
        // sharing one -c string run in one transaction, where it is refused.
        run_to_end({bin_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", "127.0.0.1", "-p",
                    std::to_string(port_), "-U", ROLE, "-d", database, "-c", statement},
                   true);
    }

    std::string log() const {
        std::ifstream in(folder_ + "/server.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

  private:
    std::string data() const { return folder_ + "/data"; }

    static int free_port() {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at 0, which lets the kernel pick one at bind(); getsockname() then
        // tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("no free port");
        }
        ::close(s);
        return ntohs(address.sin_port);
    }

    // The command as the cluster's owner: through setpriv when we are root.
    std::vector<std::string> as_owner(std::vector<std::string> command) const {
        if (uid_ < 0) {
            return command;
        }
        // setpriv replaces itself with the command, so the pid from spawn() is the server's own
        // and signals reach it directly. "--" keeps options such as -D from being read as
        // setpriv's.
        std::vector<std::string> wrapped{"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_),
                                         "--regid=" + std::to_string(gid_), "--clear-groups", "--"};
        wrapped.insert(wrapped.end(), command.begin(), command.end());
        return wrapped;
    }

    pid_t spawn(const std::vector<std::string>& command, const std::string& output,
                bool with_password = false) const {
        std::vector<std::string> argv_text = as_owner(command);
        // These pointers lead into argv_text, which must stay unchanged until posix_spawn() has
        // returned.
        std::vector<char*> argv;
        for (auto& a : argv_text) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // The password goes into a copy of the environment, so this process's own stays as it is
        // and no command line shows it.
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; ++e) {
            env_text.emplace_back(*e);
        }
        if (with_password) {
            env_text.push_back(std::string("PGPASSWORD=") + PASSWORD);
        }
        std::vector<char*> env;
        for (auto& e : env_text) {
            env.push_back(e.data());
        }
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The actions run in the child in this order: standard output has to be open before
        // standard error is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // A working folder that the unprivileged user may enter.
        posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
        pid_t pid = 0;
        // posix_spawn() does not search PATH, so argv[0] must be a path. It returns the error
        // number instead of setting errno.
        const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            throw std::runtime_error("cannot start " + command.front());
        }
        return pid;
    }

    void run_to_end(const std::vector<std::string>& command, bool with_password = false) const {
        const std::string output = folder_ + "/command.log";
        const pid_t pid = spawn(command, output, with_password);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by a signal counts as failure too. The message carries the whole command.log,
        // earlier commands included.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::ifstream in(output);
            throw std::runtime_error(command.front() + " failed: " +
                                     std::string((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>()));
        }
    }

    std::string bin_;
    std::string folder_;
    // -1 means that commands run as the caller; under root both ids are set to nobody's.
    int uid_ = -1;
    int gid_ = -1;
    int port_ = 0;
    pid_t pid_ = 0;
};

}  // namespace txtest
