#pragma once
// Zip archives of board files, through libzip. Archives come from removable media, so
// extraction trusts nothing in them: member names that would leave the target folder are
// refused, and the member count and the bytes written are bounded.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "txbase/errors.h"

namespace txcore {

// A file that is not a zip archive, a damaged one, or one that extraction refuses.
TXCORE_ERROR_CLASS(InvalidArchiveError, public ValueError);

struct ExtractionLimits {
    // Sized for the instrument, whose memory (often 1-2 GB) also holds /tmp. The largest real
    // plan, 5,000 pins with three 100-point curves each, is about 100 MB of JSON; a
    // 50-megapixel board photo stored as PNG is at most about 150 MB (3 bytes a pixel, no
    // compression at all). 256 MiB takes both; a crafted archive cannot expand further.
    std::int64_t max_total_bytes = std::int64_t{256} * 1024 * 1024;
    std::int64_t max_members = 1024;
    // A ".json" member is a document that is read whole into memory and then parsed: far less
    // than the photo may take (the JSON reader's own bound, MAX_JSON_DOCUMENT_BYTES).
    std::int64_t max_document_bytes = std::int64_t{128} * 1024 * 1024;
};

// Extracts every member of the archive into dest_dir (an existing folder) and returns the
// names of the file members, in archive order. FileNotFoundError when the archive does not
// exist; InvalidArchiveError when it is not a zip archive, is damaged, holds a member name
// that is absolute or contains "..", or exceeds a limit. Files already written stay in
// dest_dir when it fails; the caller owns that folder.
std::vector<QString> extract_zip_archive(const QString& archive_path, const QString& dest_dir,
                                         const ExtractionLimits& limits = {});

// The same, but the bytes of the first member whose name ends in ".json" are left in
// first_json, and its file is left unwritten (it is written only when a later member of the
// same name comes): the caller parses the bytes instead of reading the file back. first_json
// is absent when there is no such member, or when a later member was written over its file.
std::vector<QString> extract_zip_archive(const QString& archive_path, const QString& dest_dir,
                                         std::optional<QByteArray>& first_json,
                                         const ExtractionLimits& limits = {});

// A member to store: the bytes of data, or the file source_file when it is not empty.
struct ZipMember {
    QString name;
    QByteArray data;
    QString source_file;
};

// Writes a new archive at path (which must not exist yet) holding the members in order,
// stored without compression. OSError on failure; a partly written file is removed.
void write_zip_archive(const QString& path, const std::vector<ZipMember>& members);

}  // namespace txcore
