#pragma once
// Finding a removable medium: an entry of the media directory that the system has mounted.
//
// Desktops mount a user's drives anywhere and often without a device node under /dev, so
// there (x86_64, or any system but Linux) every entry counts as mounted. On the instrument
// an entry counts only when the "mount" command shows a device node directly under /dev
// mounted exactly at it; an empty folder left behind by an unplugged stick then is no medium.

#include <QString>
#include <optional>

#include "tarnix_q/screenshot/external_media_state.h"

namespace tarnixq {

// What `is_mounted` consults. The platform's values come from `system()`; tests point the
// command and the device directory at their own and turn the desktop shortcut off.
struct MountProbe {
    // Program run without a shell; its standard output is read as the mount table.
    QString mount_program = QStringLiteral("mount");
    // Folder whose entries are the device nodes (the mount table names them "/dev/<entry>").
    QString dev_directory = QStringLiteral("/dev");
    // The desktop shortcut: every entry counts as mounted and nothing is run.
    bool every_entry_mounted = false;
    // A "mount" that has not finished by then is killed and counts as failed.
    int timeout_ms = 5000;

    // The shortcut is on for systems other than Linux and for x86_64 machines.
    static MountProbe system();
};

// The first entry of `media_path` (in the order the file system lists them) that is mounted,
// or absent: also for an absent path, an empty folder and any failure, which is logged.
std::optional<QString> find_external_media(const std::optional<QString>& media_path,
                                           const MountProbe& probe = MountProbe::system());

// Whether a device node directly under /dev is mounted exactly at `path`. Throws
// txcore::OSError when the command cannot be run and txcore::ValueError when its output is
// not UTF-8.
bool is_mounted(const QString& path, const MountProbe& probe = MountProbe::system());

// One look for a medium by an observer that remembers the entry it found last (`name`):
// updates `name` and returns the new state when the presence of a medium changed. A medium
// swapped for another between two looks is no change.
std::optional<ExternalMediaState> look_for_external_media(const std::optional<QString>& media_path,
                                                          std::optional<QString>& name,
                                                          const MountProbe& probe);

}  // namespace tarnixq
