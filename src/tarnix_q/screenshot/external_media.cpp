/*
 * Decides which entry of a media directory is a mounted medium and reports when one comes or goes.
 * A look lists the directory and tests each entry in turn, either by the shortcut or by running
 * the mount program and matching its lines against the path and the device folder. The helpers
 * throw on failure; find_external_media catches and logs it, so observers see a failed look as "no
 * medium". The only state carried between looks is the name the caller passes in.
 */
#include "tarnix_q/screenshot/external_media.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QSysInfo>
#include <QTextCodec>
#include <filesystem>
#include <system_error>

#include "txbase/errors.h"
#include "txbase/log.h"
#include "txcore/filemanager/default_path_manager.h"

namespace tarnixq {

namespace {

// Entry names in the order the file system lists them. Throws txcore::OSError.
QStringList list_directory(const QString& path) {
    namespace fs = std::filesystem;
    // Opening the directory and stepping through it both report through this one code, so a
    // failure halfway also reaches the throw below instead of returning a partial list.
    std::error_code error;
    QStringList names;
    fs::directory_iterator it(fs::path(QFile::encodeName(path).toStdString()), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        names.append(QFile::decodeName(QByteArray::fromStdString(it->path().filename().string())));
    }
    if (error) {
        throw txcore::OSError(error.message() + ": '" + path.toStdString() + "'");
    }
    return names;
}

// Returns the raw bytes the program wrote. Each of the three waits has its own limit, so with the
// default 5000 ms a call can block its thread for about 15 s.
QByteArray run_mount(const MountProbe& probe) {
    QProcess process;
    // With the null device as input, a program that reads from it gets end of file at once and
    // does not wait.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(probe.mount_program, QStringList());
    if (!process.waitForStarted(probe.timeout_ms)) {
        throw txcore::OSError("Can not run " + probe.mount_program.toStdString() + ": " +
                              process.errorString().toStdString());
    }
    if (!process.waitForFinished(probe.timeout_ms)) {
        process.kill();
        // Gives the killed process time to end before the QProcess object is destroyed.
        process.waitForFinished(probe.timeout_ms);
        throw txcore::OSError(probe.mount_program.toStdString() + " did not finish in " +
                              std::to_string(probe.timeout_ms) + " ms");
    }
    return process.readAllStandardOutput();
}

QString decode_utf8_line(const QByteArray& line) {
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = codec->toUnicode(line.constData(), line.size(), &state);
    // The codec replaces bad bytes silently, so the counters are what reveals them. A line cut off
    // after the first byte of a two-byte character shows up in remainingChars.
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        throw txcore::ValueError("The output of mount is not valid UTF-8: " +
                                 line.toHex(' ').toStdString());
    }
    return text;
}

}  // namespace

MountProbe MountProbe::system() {
    MountProbe probe;
#ifdef Q_OS_LINUX
    // Asks for the processor of the running machine, not the one the program was built for.
    probe.every_entry_mounted = QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
#else
    probe.every_entry_mounted = true;
#endif
    return probe;
}

bool is_mounted(const QString& path, const MountProbe& probe) {
    if (probe.every_entry_mounted) {
        return true;
    }
    const QByteArray output = run_mount(probe);
    // Filled at the first line that fits the path, so the device folder is read at most once per
    // call, and not at all when no line fits.
    std::optional<QSet<QString>> dev_entries;
    int start = 0;
    while (start < output.size()) {
        int end = output.indexOf('\n', start);
        if (end < 0) {
            end = output.size();
        }
        const QString line = decode_utf8_line(output.mid(start, end - start));
        start = end + 1;

        // A line such as "/dev/sda1 on /media/STICK type vfat (rw)" splits into the device at 0,
        // "on" at 1 and the mount point at 2.
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() < 3) {
            return false;
        }
        if (fields[2] != path || !fields[0].startsWith(QLatin1String("/dev/"))) {
            continue;
        }
        if (!dev_entries) {
            const QStringList names = list_directory(probe.dev_directory);
            dev_entries = QSet<QString>(names.begin(), names.end());
        }
        // Dropping the five characters of "/dev/" leaves "sda1", which must be an entry of the
        // folder. "/dev/mapper/x" leaves "mapper/x", which cannot be an entry name. If the node is
        // gone, the scan goes on to the next line.
        if (dev_entries->contains(fields[0].mid(5))) {
            return true;
        }
    }
    // The end of the output counts as a short line.
    return false;
}

std::optional<QString> find_external_media(const std::optional<QString>& media_path,
                                           const MountProbe& probe) {
    if (!media_path) {
        return std::nullopt;
    }
    // The try block surrounds the whole loop, so a failure at one entry ends the look and later
    // entries are not tried.
    try {
        for (const QString& name : list_directory(*media_path)) {
            if (is_mounted(txcore::join_path(*media_path, name), probe)) {
                return name;
            }
        }
    } catch (const std::exception& e) {
        TXLOG_ERROR("Error occurred while searching for an external media: {}.", e.what());
    }
    return std::nullopt;
}

std::optional<ExternalMediaState> look_for_external_media(const std::optional<QString>& media_path,
                                                          std::optional<QString>& name,
                                                          const MountProbe& probe) {
    // Must be read before `name` is overwritten. As a failed look also clears `name`, it is
    // reported as DISCONNECTED if a medium was there before.
    const bool was_present = name.has_value();
    name = find_external_media(media_path, probe);
    if (name.has_value() == was_present) {
        return std::nullopt;
    }
    return name ? ExternalMediaState::CONNECTED : ExternalMediaState::DISCONNECTED;
}

}  // namespace tarnixq
