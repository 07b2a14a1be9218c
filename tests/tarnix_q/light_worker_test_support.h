#pragma once
// Helpers of the light-worker tests: capturing the program's log, writing files, and a fake
// "mount" command that prints a mount table the test controls.

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <sstream>
#include <string>

#include "tarnix_q/screenshot/external_media.h"
#include "txbase/log.h"

namespace tarnixq::testing {

// Replaces the program's logger by one that writes into a string while it lives.
class LogCapture {
  public:
    LogCapture() {
        txcore::install_logger(txcore::APP_LOGGER_NAME,
                               std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_),
                               spdlog::level::info);
    }
    ~LogCapture() { spdlog::drop(txcore::APP_LOGGER_NAME); }
    std::string text() const { return stream_.str(); }
    int count(const std::string& needle) const {
        const std::string all = text();
        int n = 0;
        for (auto pos = all.find(needle); pos != std::string::npos;
             pos = all.find(needle, pos + needle.size())) {
            ++n;
        }
        return n;
    }

  private:
    std::ostringstream stream_;
};

inline bool write_file(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    return file.write(content) == content.size();
}

// A mount table in <dir>/mtab, printed by the script <dir>/mount, with device nodes in
// <dir>/dev. The desktop shortcut is off, so the script really runs.
class FakeMount {
  public:
    explicit FakeMount(const QString& dir) : dir_(dir) {
        QFile::remove(dir_ + "/mount");
        write_file(dir_ + "/mount", "#!/bin/sh\nexec cat \"$(dirname \"$0\")/mtab\"\n");
        QFile::setPermissions(dir_ + "/mount",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        set_table("");
        probe_.mount_program = dir_ + "/mount";
        probe_.dev_directory = dir_ + "/dev";
        probe_.every_entry_mounted = false;
    }
    bool set_table(const QByteArray& table) { return write_file(dir_ + "/mtab", table); }
    const MountProbe& probe() const { return probe_; }
    QString dev_directory() const { return probe_.dev_directory; }

  private:
    QString dir_;
    MountProbe probe_;
};

}  // namespace tarnixq::testing
