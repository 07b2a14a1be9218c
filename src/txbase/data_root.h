#pragma once
// Where the program finds its data files (sounds, icons, translations, schemas, vendor
// libraries) and where it writes. The data files live under one data root whose folders
// mirror the source layout; nobody else builds such paths. The program never writes there:
// what it writes goes under the user's XDG folders.

#include <QString>

namespace txcore {

// The data root, the first of:
// - the value of the environment variable TARNIXQ_DATA_ROOT when it is set (tests, tools);
// - the folder of the running executable when it holds the data (the build tree, or a
//   program copied together with its data);
// - the installed data root relative to the executable (<prefix>/share/tarnix-q beside
//   <prefix>/bin), so an installed tree works wherever it was put;
// - else the folder of the executable, where every data file is then missing.
QString data_root();

// data_root() joined with a relative path such as "tarnix_q/audio/1.wav".
QString data_path(const QString& relative);

// The root of the device libraries, laid out like the data root
// ("txcore/ivmeasurer/vortan/ivm-debian/libivm.so"): the data root itself in the build tree
// or with TARNIXQ_DATA_ROOT; for an installed program the private library folder
// (<prefix>/lib/<triplet>/tarnix-q), since libraries have no place under share/.
QString library_root();

// library_root() joined with a relative path.
QString library_path(const QString& relative);

// The user's data folder of the program, $XDG_DATA_HOME/tarnix-q (by default
// ~/.local/share/tarnix-q): default plans and screenshots. Not created here.
QString user_data_dir();

// The user's configuration folder of the program, $XDG_CONFIG_HOME/tarnix-q (by default
// ~/.config/tarnix-q): files that override the installed ones, such as cur.ini.
QString user_config_dir();

}  // namespace txcore
