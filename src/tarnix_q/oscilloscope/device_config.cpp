/*
 * Picks the device configuration file anew at each call, so a file that appears in or leaves the
 * working directory changes the next answer.
 */
#include "tarnix_q/oscilloscope/device_config.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

#include "txbase/log.h"
#include "txcore/ivmeasurer/safe_open.h"

namespace tarnixq {

QString device_config_path() {
    const QString name = QString::fromLatin1(DEVICE_CONFIG_FILE);
    const QString local = QDir::current().absoluteFilePath(name);
    const bool use_local = QFileInfo(local).isFile();
    const QString chosen = use_local ? local : name;
    // Once is enough: the dialog and every rebuild of the worker ask again.
    static std::once_flag logged;
    // Guards the log line alone, not the choice above; the bare name is resolved here just for the
    // text and returned unresolved.
    std::call_once(logged, [&] {
        TXLOG_INFO("Device configuration file: {}",
                   use_local ? local.toStdString()
                             : txcore::resolve_device_config_path(name.toStdString()) +
                                   " (none in the working directory)");
    });
    return chosen;
}

}  // namespace tarnixq
