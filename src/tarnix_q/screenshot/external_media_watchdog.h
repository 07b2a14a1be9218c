#pragma once
// Watches the media directory for a removable medium on the light-worker thread and
// announces when one appears or goes away. Created on the GUI thread, moved to the light
// worker thread before `start`; its timer is its child, so it moves along.

#include <QObject>
#include <QString>
#include <optional>

#include "tarnix_q/screenshot/external_media.h"
#include "tarnix_q/screenshot/external_media_state.h"

class QTimer;

namespace tarnixq {

class ExternalMediaWatchdog : public QObject {
    Q_OBJECT
  public:
    // Looks `check_frequency` times a second (Hz, > 0) for a medium under `external_media_path`;
    // an absent path is watched too, and nothing is ever found there.
    ExternalMediaWatchdog(double check_frequency, std::optional<QString> external_media_path,
                          QString directory_name,
                          std::optional<QString> external_media_name = std::nullopt,
                          QObject* parent = nullptr, MountProbe probe = MountProbe::system());

    const std::optional<QString>& external_media_path() const { return external_media_path_; }
    const std::optional<QString>& external_media_name() const { return external_media_name_; }
    const QString& directory_name() const { return directory_name_; }
    int interval_ms() const;

  public slots:
    void start();
    void stop();
    // One look, as every timer tick does.
    void check();

  signals:
    void external_media_state_changed(tarnixq::ExternalMediaState state);

  private:
    std::optional<QString> external_media_path_;
    QString directory_name_;
    std::optional<QString> external_media_name_;
    MountProbe probe_;
    QTimer* timer_;
};

// The whole milliseconds of one period of `frequency` (Hz); throws txcore::ValueError for a
// frequency that is not a positive number.
int polling_interval_ms(double frequency);

}  // namespace tarnixq
