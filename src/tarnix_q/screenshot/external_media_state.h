#pragma once
// Whether a removable medium is mounted under the media path. Crosses from the light-worker
// thread to the GUI thread by value.

#include <QMetaType>

namespace tarnixq {

enum class ExternalMediaState { DISCONNECTED = 0, CONNECTED = 1 };

// "DISCONNECTED" or "CONNECTED", as the log shows it.
inline const char* external_media_state_name(ExternalMediaState state) {
    return state == ExternalMediaState::CONNECTED ? "CONNECTED" : "DISCONNECTED";
}

}  // namespace tarnixq

Q_DECLARE_METATYPE(tarnixq::ExternalMediaState)
