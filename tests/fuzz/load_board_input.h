#pragma once
// One fuzz input turned into a board file and loaded, shared by the libFuzzer target and the
// regression tests of the inputs it found. The first byte picks the form:
//   0: the rest is a ".uzf" file as it is,
//   1: the rest is a ".json" file (UFIV or R8),
//   2: the rest is the JSON member of a well-formed ".uzf" archive, so that mutations reach
//      the document and not only the zip structure.
// Loading may fail, but only with one of our error classes; anything else escapes.

#include <QDir>
#include <QFile>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "txbase/errors.h"
#include "txcore/filemanager/board_file.h"
#include "txcore/filemanager/zip_archive.h"

namespace board_fuzz {

enum class Outcome { LOADED, REFUSED };

inline Outcome load_board_input(const std::uint8_t* data, std::size_t size, const QString& folder) {
    if (size == 0) {
        return Outcome::REFUSED;
    }
    const int form = data[0] % 3;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 1));
    const QDir dir(folder);
    const QString path = dir.filePath(form == 1 ? "board.json" : "board.uzf");
    QFile::remove(dir.filePath("board.json"));
    QFile::remove(dir.filePath("board.uzf"));
    if (form == 2) {
        txcore::write_zip_archive(path, {{"board.json", rest, {}}});
    } else {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(rest) != rest.size()) {
            return Outcome::REFUSED;
        }
    }
    try {
        txcore::load_board_from_ufiv(path);
        return Outcome::LOADED;
    } catch (const txcore::Error&) {
        return Outcome::REFUSED;
    }
}

}  // namespace board_fuzz
