/*
 * Chooses where screenshots and reference files go: a mounted medium first, then the fallback
 * path, or, with the save-as dialog, the folder used last. Methods that depend on the medium look
 * for it again before using its name, so they do not rely on the watchdog's last tick. Such a look
 * can emit the state signal before the method returns. After a file is written, commit_screenshot
 * remembers its folder and flushes the disks.
 */
#include "tarnix_q/screenshot/screenshot_file_manager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "tarnix_q/screenshot/external_media_watchdog.h"
#include "txcore/filemanager/default_path_manager.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tarnixq {

using txcore::join_path;

// Asks the system to write its buffered file data out, so that a saved file does not stay only in
// memory when a stick is pulled. Does nothing on systems other than Unix.
void synchronize() {
#ifdef Q_OS_UNIX
    ::sync();
#endif
}

QString expand_user(const QString& path) {
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/"))) {
        // "~/shots" loses its first character and becomes the home path followed by "/shots". A
        // form such as "~name" is left as it is.
        return QDir::homePath() + path.mid(1);
    }
    return path;
}

// The watchdog gets no parent, because Qt does not move an object with a parent to another thread.
// The connection names this manager as its context, so the handler runs on the manager's thread
// even when the signal comes from the worker's.
ScreenshotFileManager::ScreenshotFileManager(QString directory_name,
                                             std::optional<QString> external_media_path,
                                             std::optional<QString> fallback_path,
                                             bool show_save_as_dialog,
                                             double external_media_check_frequency, QObject* parent,
                                             MountProbe probe)
    : QObject(parent),
      directory_name_(std::move(directory_name)),
      external_media_path_(std::move(external_media_path)),
      fallback_path_(std::move(fallback_path)),
      show_save_as_dialog_(show_save_as_dialog),
      probe_(std::move(probe)),
      watchdog_(new ExternalMediaWatchdog(external_media_check_frequency, external_media_path_,
                                          directory_name_, std::nullopt, nullptr, probe_)) {
    // One owner of the medium's state: a change the watchdog saw is looked at here and
    // announced only if this manager has not seen it yet (a plan or screenshot operation may
    // have looked first). Two observers each announcing would tell every change twice, the
    // late second one undoing what was done after the first.
    connect(watchdog_.data(), &ExternalMediaWatchdog::external_media_state_changed, this,
            [this] { look_for_external_media(); });
}

ScreenshotFileManager::~ScreenshotFileManager() {
    // A moved watchdog is deleted on its own thread: its timer may only be stopped there.
    if (watchdog_ && watchdog_->thread() == thread()) {
        delete watchdog_.data();
    }
}

// Answers from the last look and does not start a new one.
ExternalMediaState ScreenshotFileManager::external_media_state() const {
    return external_media_name_ ? ExternalMediaState::CONNECTED : ExternalMediaState::DISCONNECTED;
}

// The watchdog is handed out without having been started; this class does not start it.
std::vector<ExternalMediaWatchdog*> ScreenshotFileManager::lightweight_workers() const {
    return {watchdog_.data()};
}

void ScreenshotFileManager::look_for_external_media() {
    // The namespace is spelled out because the member of the same name hides the free function.
    if (const auto changed =
            tarnixq::look_for_external_media(external_media_path_, external_media_name_, probe_)) {
        emit external_media_state_changed(*changed);
    }
}

std::optional<QString> ScreenshotFileManager::get_next_screenshot_file_name() {
    // In this mode the medium is not looked for; the result is a suggestion built from the last
    // folder or the fallback.
    if (show_save_as_dialog_) {
        QString base;
        if (last_screenshot_path_) {
            base = *last_screenshot_path_;
        } else if (fallback_path_) {
            base = join_path(expand_user(*fallback_path_), directory_name_);
        } else {
            return std::nullopt;
        }
        // MM is the month and mm the minutes. The time is written with dots, as a Windows file
        // name cannot contain a colon.
        const QString stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH.mm.ss"));
        return join_path(base, QStringLiteral("ivc_") + stamp + QStringLiteral(".png"));
    }

    look_for_external_media();
    QString device;
    if (external_media_name_) {
        // A name is found only under a path that is present, so external_media_path_ holds a value
        // whenever external_media_name_ does.
        device = join_path(*external_media_path_, *external_media_name_);
    } else if (fallback_path_) {
        device = *fallback_path_;
    } else {
        return std::nullopt;
    }
    return txcore::DefaultPathManager(device, directory_name_, QStringLiteral("screen"),
                                      QStringLiteral("png"))
        .save_file_path();
}

// Without a path the remembered folder stays as it was, but the disks are still flushed. For
// /a/b/x.png the folder kept is /a/b, which becomes the base of the next suggested name.
void ScreenshotFileManager::commit_screenshot(const std::optional<QString>& path) {
    if (path) {
        last_screenshot_path_ = QFileInfo(*path).path();
    }
    synchronize();
}

// Unlike the other path getters, this one has no fallback: without a medium the result is absent.
std::optional<QString> ScreenshotFileManager::get_media_root() {
    look_for_external_media();
    if (!external_media_name_) {
        return std::nullopt;
    }
    return join_path(expand_user(*external_media_path_), *external_media_name_);
}

std::optional<QString> ScreenshotFileManager::get_reference_path() {
    // With the dialog, the remembered path is returned as it is, absent if none has been set, and
    // no look is made.
    if (show_save_as_dialog_) {
        return last_reference_path_;
    }
    look_for_external_media();
    if (external_media_name_) {
        // A medium STICK under /media gives /media/STICK/Reference. The folder is only named here,
        // not created.
        return join_path(join_path(expand_user(*external_media_path_), *external_media_name_),
                         QStringLiteral("Reference"));
    }
    if (fallback_path_) {
        return join_path(expand_user(*fallback_path_), QStringLiteral("Reference"));
    }
    return std::nullopt;
}

}  // namespace tarnixq
