#pragma once
// How operators reach technical support, as a C string for the texts that name it. The value
// is the configuration's (config::technical_support_email).

#include "tarnix_q/config.h"

namespace tarnixq {

inline constexpr const char* TECHNICAL_SUPPORT_EMAIL = config::technical_support_email.data();

}  // namespace tarnixq
