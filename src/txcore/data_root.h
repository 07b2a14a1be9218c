#pragma once
// Where the program finds its data files (sounds, icons, translations, schemas, vendor
// libraries): one data root whose folders mirror the source layout. Nobody else builds such
// paths.

#include <QString>

namespace txcore {

// The data root: the value of the environment variable TARNIXQ_DATA_ROOT when it is set
// (tests and tools use it), else the folder of the running executable.
QString data_root();

// data_root() joined with a relative path such as "tarnix_q/audio/1.wav".
QString data_path(const QString& relative);

}  // namespace txcore
