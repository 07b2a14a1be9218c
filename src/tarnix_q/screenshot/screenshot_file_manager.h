#pragma once
// Decides where screenshots and test plans go. On the instrument they go without dialogs to
// numbered files on a removable medium (or under a fallback path); on a desktop the operator
// saves through dialogs and this only proposes names and remembers the last choices. Lives
// on the GUI thread; its removable-media watchdog runs on the light-worker thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <vector>

#include "tarnix_q/screenshot/external_media.h"
#include "tarnix_q/screenshot/external_media_state.h"

namespace tarnixq {

class ExternalMediaWatchdog;

class ScreenshotFileManager : public QObject {
    Q_OBJECT
  public:
    ScreenshotFileManager(QString directory_name, std::optional<QString> external_media_path,
                          std::optional<QString> fallback_path, bool show_save_as_dialog,
                          double external_media_check_frequency = 5.0, QObject* parent = nullptr,
                          MountProbe probe = MountProbe::system());
    // Deletes the watchdog unless it was moved to another thread: the owner of that thread
    // owns it then.
    ~ScreenshotFileManager() override;

    const QString& directory_name() const { return directory_name_; }
    const std::optional<QString>& external_media_path() const { return external_media_path_; }
    const std::optional<QString>& external_media_name() const { return external_media_name_; }
    const std::optional<QString>& fallback_path() const { return fallback_path_; }
    bool show_save_as_dialog() const { return show_save_as_dialog_; }
    const std::optional<QString>& last_screenshot_path() const { return last_screenshot_path_; }

    // The plan file or folder the operator chose last; kept here for the main window.
    const std::optional<QString>& last_reference_path() const { return last_reference_path_; }
    void set_last_reference_path(std::optional<QString> path) {
        last_reference_path_ = std::move(path);
    }

    // CONNECTED when this manager's last look found a medium. It looks whenever it is asked
    // for a place and whenever the watchdog saw a change, and announces each change of this
    // one state once.
    ExternalMediaState external_media_state() const;

    // The workers to run on the light-worker thread: the watchdog. They have no parent, so
    // they can be moved; whoever moves them to a thread must see to their deletion there.
    std::vector<ExternalMediaWatchdog*> lightweight_workers() const;

    // Path of the next screenshot, or absent when none may be taken. Without dialogs it is
    // the next numbered file in the screenshot folder, which is created; throws
    // txcore::DefaultPathError when the medium or fallback folder is missing or the folder
    // cannot be created. With dialogs it is a time-stamped proposal.
    std::optional<QString> get_next_screenshot_file_name();
    // Remembers the folder of the screenshot just saved, then flushes the file systems.
    void commit_screenshot(const std::optional<QString>& path = std::nullopt);
    // Where test plans live, or absent.
    std::optional<QString> get_reference_path();
    // The root folder of the removable medium when one is mounted, else absent.
    std::optional<QString> get_media_root();

  signals:
    void external_media_state_changed(tarnixq::ExternalMediaState state);

  private:
    void look_for_external_media();

    QString directory_name_;
    std::optional<QString> external_media_path_;
    std::optional<QString> external_media_name_;
    std::optional<QString> fallback_path_;
    bool show_save_as_dialog_;
    std::optional<QString> last_screenshot_path_;
    std::optional<QString> last_reference_path_;
    MountProbe probe_;
    QPointer<ExternalMediaWatchdog> watchdog_;
};

// Flushes the file systems' buffers to their devices, so that a medium pulled right after a
// screenshot holds it. Never fails; does nothing where the system has no such call.
void synchronize();

// A leading "~" (alone or before a separator) replaced by the user's home folder.
QString expand_user(const QString& path);

}  // namespace tarnixq
