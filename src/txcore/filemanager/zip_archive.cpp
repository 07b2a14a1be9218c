#include "txcore/filemanager/zip_archive.h"

#include <libdeflate.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace txcore {

namespace {

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// A member name is accepted only as a relative path without ".." parts: nothing absolute,
// no drive letters. Backslashes count as separators too, because the archive may have been
// written on Windows.
bool is_safe_member_name(const QString& name) {
    if (name.isEmpty() || name.startsWith('/') || name.startsWith('\\') ||
        (name.size() >= 2 && name[1] == ':')) {
        return false;
    }
    QString parts = name;
    parts.replace('\\', '/');
    return !parts.split('/').contains(QStringLiteral(".."));
}

// The path inside dest that name lands on, checked once more after cleaning.
QString target_path(const QDir& dest, const QString& name, const QString& archive_path) {
    const QString root = QDir::cleanPath(dest.absolutePath());
    const QString target = QDir::cleanPath(root + '/' + name);
    if (!is_safe_member_name(name) || !target.startsWith(root + '/')) {
        throw InvalidArchiveError("Refusing to extract the member '" + name.toStdString() +
                                  "' of the archive '" + archive_path.toStdString() +
                                  "': its name leads outside the extraction folder");
    }
    return target;
}

std::uint32_t u16_at(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<std::uint32_t>(b[0] | b[1] << 8);
}
std::uint32_t u32_at(const char* bytes) {
    return u16_at(bytes) | u16_at(bytes + 2) << 16;
}

bool read_at(QFile& file, std::uint64_t offset, char* into, std::uint64_t length) {
    if (!file.seek(static_cast<qint64>(offset))) {
        return false;
    }
    while (length > 0) {
        const qint64 got = file.read(into, static_cast<qint64>(length));
        if (got <= 0) {
            return false;
        }
        into += got;
        length -= static_cast<std::uint64_t>(got);
    }
    return true;
}

// Where the stored bytes of member `index` begin in the archive file. libzip keeps that to
// itself, so it is found here from the archive's directory and the member's local header,
// the way libzip finds it, and the directory's record must agree with libzip's (name, method,
// sizes, CRC). Absent when anything is not plainly so, a ZIP64 archive included.
std::optional<std::uint64_t> member_data_offset(QFile& file, zip_t* archive, zip_uint64_t index,
                                                const zip_stat_t& stat) {
    constexpr std::uint64_t END_RECORD = 22;  // without its comment
    constexpr std::uint64_t MAX_COMMENT = 0xFFFF;
    constexpr std::uint64_t MAX_DIRECTORY = 16 * 1024 * 1024;
    const auto file_size = static_cast<std::uint64_t>(file.size());
    if (file_size < END_RECORD) {
        return std::nullopt;
    }
    // The end record: the last one whose comment reaches exactly to the end of the file.
    const std::uint64_t tail_size = std::min(file_size, END_RECORD + MAX_COMMENT);
    std::vector<char> tail(tail_size);
    if (!read_at(file, file_size - tail_size, tail.data(), tail_size)) {
        return std::nullopt;
    }
    std::optional<std::uint64_t> end_at;
    for (std::uint64_t at = tail_size - END_RECORD + 1; at-- > 0;) {
        if (u32_at(&tail[at]) == 0x06054b50 &&
            at + END_RECORD + u16_at(&tail[at + 20]) == tail_size) {
            end_at = at;
            break;
        }
    }
    if (!end_at) {
        return std::nullopt;
    }
    const char* const end_record = &tail[*end_at];
    const std::uint64_t entries = u16_at(end_record + 10);
    const std::uint64_t directory_size = u32_at(end_record + 12);
    const std::uint64_t directory_offset = u32_at(end_record + 16);
    const std::uint64_t end_offset = file_size - tail_size + *end_at;
    if (entries == 0xFFFF || directory_offset == 0xFFFFFFFF || index >= entries ||
        directory_size > MAX_DIRECTORY || directory_offset + directory_size > end_offset) {
        return std::nullopt;
    }
    std::vector<char> directory(directory_size);
    if (!read_at(file, directory_offset, directory.data(), directory_size)) {
        return std::nullopt;
    }
    constexpr std::uint64_t ENTRY = 46;  // a directory entry without its name, extra, comment
    std::uint64_t at = 0;
    for (zip_uint64_t k = 0;; ++k) {
        if (at + ENTRY > directory_size || u32_at(&directory[at]) != 0x02014b50) {
            return std::nullopt;
        }
        const char* const entry = &directory[at];
        const std::uint64_t name_length = u16_at(entry + 28);
        const std::uint64_t entry_size =
            ENTRY + name_length + u16_at(entry + 30) + u16_at(entry + 32);
        if (at + entry_size > directory_size) {
            return std::nullopt;
        }
        if (k < index) {
            at += entry_size;
            continue;
        }
        const char* const raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        const std::uint64_t local_offset = u32_at(entry + 42);
        if (raw_name == nullptr || std::strlen(raw_name) != name_length ||
            std::memcmp(raw_name, entry + ENTRY, name_length) != 0 ||
            u16_at(entry + 10) != stat.comp_method || u32_at(entry + 16) != stat.crc ||
            u32_at(entry + 20) != stat.comp_size || u32_at(entry + 24) != stat.size ||
            local_offset == 0xFFFFFFFF) {
            return std::nullopt;
        }
        char local[30];
        if (local_offset + sizeof local > file_size ||
            !read_at(file, local_offset, local, sizeof local) || u32_at(local) != 0x04034b50) {
            return std::nullopt;
        }
        const std::uint64_t data =
            local_offset + sizeof local + u16_at(local + 26) + u16_at(local + 28);
        if (data > file_size || stat.comp_size > file_size - data) {
            return std::nullopt;
        }
        return data;
    }
}

// Reads the whole of a member of declared size into `into` (already that size) without
// libzip's streaming: the raw bytes are read in one piece, inflated by libdeflate when
// compressed, and their CRC checked here, several times faster than through zlib for a large
// document. Only plain stored or deflated members whose bytes come out exactly as declared
// are taken; anything else (another method, encryption, a size or CRC that does not match,
// damaged data) answers false, and the member is then read by libzip, whose checks and
// messages stand for every fault.
bool read_whole_member(QFile& file, zip_t* archive, zip_uint64_t index,
                       const ExtractionLimits& limits, QByteArray& into) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    constexpr zip_uint64_t NEEDED = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD |
                                    ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & NEEDED) != NEEDED ||
        stat.encryption_method != ZIP_EM_NONE ||
        stat.size != static_cast<zip_uint64_t>(into.size())) {
        return false;
    }
    const bool stored = stat.comp_method == ZIP_CM_STORE;
    if (!(stored && stat.comp_size == stat.size) &&
        !(stat.comp_method == ZIP_CM_DEFLATE &&
          stat.comp_size <= static_cast<zip_uint64_t>(limits.max_total_bytes))) {
        return false;
    }
    const std::optional<std::uint64_t> offset = member_data_offset(file, archive, index, stat);
    if (!offset) {
        return false;
    }
    // Stored bytes are the data: read straight into place.
    std::unique_ptr<char[]> packed(stored ? nullptr : new char[stat.comp_size]);
    char* const raw = stored ? into.data() : packed.get();
    if (!read_at(file, *offset, raw, stat.comp_size)) {
        return false;
    }
    if (!stored) {
        libdeflate_decompressor* const inflater = libdeflate_alloc_decompressor();
        if (inflater == nullptr) {
            return false;
        }
        // Without an actual size to report, success means exactly the declared size came out.
        const libdeflate_result result = libdeflate_deflate_decompress(
            inflater, raw, stat.comp_size, into.data(), stat.size, nullptr);
        libdeflate_free_decompressor(inflater);
        if (result != LIBDEFLATE_SUCCESS) {
            return false;
        }
    }
    return libdeflate_crc32(0, into.constData(), stat.size) == stat.crc;
}

// The error of a failed opening of, or writing to, `out` at target.
OSError write_error(const QString& target, const QFile& out) {
    return OSError("Cannot write '" + target.toStdString() +
                   "': " + out.errorString().toStdString());
}

// Writes bytes to the file at target.
void write_file(const QString& target, const QByteArray& bytes) {
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        throw write_error(target, out);
    }
}

}  // namespace

namespace {

// Extraction; the first ".json" member is also kept in *first_json when that is given.
std::vector<QString> extract(const QString& archive_path, const QString& dest_dir,
                             std::optional<QByteArray>* first_json,
                             const ExtractionLimits& limits) {
    if (first_json != nullptr) {
        first_json->reset();
    }
    QByteArray json;
    QString json_target;  // where the kept member was written; empty until then
    // The kept member read in one piece is written to its file only when the file is needed
    // as such: the document is parsed from memory, and writing tens of megabytes only to
    // delete them was a large part of a load.
    bool json_unwritten = false;
    const std::string archive_text = archive_path.toStdString();
    const auto too_large = [&] {
        return InvalidArchiveError("The archive '" + archive_text + "' expands to more than " +
                                   std::to_string(limits.max_total_bytes) + " bytes");
    };
    const auto document_too_large = [&](const QString& name) {
        return InvalidArchiveError("The document '" + name.toStdString() + "' of the archive '" +
                                   archive_text + "' is larger than " +
                                   std::to_string(limits.max_document_bytes) + " bytes");
    };
    const auto is_document = [](const QString& name) {
        return name.endsWith(QLatin1String(".json"));
    };
    const QFileInfo info(archive_path);
    if (!info.exists()) {
        throw FileNotFoundError("No such file or directory: '" + archive_text + "'");
    }
    if (!info.isFile()) {
        throw InvalidArchiveError("'" + archive_text + "' is not a zip archive");
    }

    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        if (code == ZIP_ER_NOENT) {
            throw FileNotFoundError("No such file or directory: '" + archive_text + "'");
        }
        throw InvalidArchiveError("'" + archive_text +
                                  "' is not a valid zip archive: " + zip_error_text(code));
    }

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > limits.max_members) {
        throw InvalidArchiveError("The archive '" + archive_text + "' holds more than " +
                                  std::to_string(limits.max_members) + " members");
    }

    // What the archive declares is checked first, so that an archive that admits to being
    // too large costs nothing; what it really expands to is counted below.
    std::int64_t declared = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE) != 0) {
            declared += static_cast<std::int64_t>(std::min<zip_uint64_t>(
                stat.size, static_cast<zip_uint64_t>(limits.max_total_bytes) + 1));
            if (declared > limits.max_total_bytes) {
                throw too_large();
            }
            const char* stat_name = (stat.valid & ZIP_STAT_NAME) != 0 ? stat.name : nullptr;
            if (stat_name != nullptr && is_document(QString::fromUtf8(stat_name)) &&
                stat.size > static_cast<zip_uint64_t>(limits.max_document_bytes)) {
                throw document_too_large(QString::fromUtf8(stat_name));
            }
        }
    }

    const QDir dest(dest_dir);
    QFile raw_file;  // the archive itself, for reading the document's bytes in one piece
    std::vector<QString> files;
    std::int64_t total = 0;
    std::vector<char> buffer(64 * 1024);
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto i = static_cast<zip_uint64_t>(index);
        const char* raw_name = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
        if (raw_name == nullptr) {
            throw InvalidArchiveError("The archive '" + archive_text +
                                      "' is damaged: " + zip_strerror(archive.get()));
        }
        const QString name = QString::fromUtf8(raw_name);
        const QString target = target_path(dest, name, archive_path);
        // A later member of the same name (or the same but for case, on a file system that
        // ignores it) replaces the file: what was kept is then not what the file holds.
        if (first_json != nullptr && !json_target.isEmpty() &&
            target.compare(json_target, Qt::CaseInsensitive) == 0) {
            if (json_unwritten) {
                // On a file system that tells case apart, the two are separate files.
                write_file(json_target, **first_json);
                json_unwritten = false;
            }
            first_json->reset();
        }
        if (name.endsWith('/')) {
            if (!QDir().mkpath(target)) {
                throw OSError("Cannot create the folder '" + target.toStdString() + "'");
            }
            continue;
        }
        if (!QDir().mkpath(QFileInfo(target).path())) {
            throw OSError("Cannot create the folder of '" + target.toStdString() + "'");
        }

        // The document is read straight into the memory it is kept in, sized once by what
        // the archive declares (checked against the limit above); the count below still
        // holds if the declaration lies.
        const bool keep =
            first_json != nullptr && json_target.isEmpty() && name.endsWith(QLatin1String(".json"));
        if (keep) {
            json_target = target;
            zip_stat_t stat;
            zip_stat_init(&stat);
            if (zip_stat_index(archive.get(), i, 0, &stat) == 0 &&
                (stat.valid & ZIP_STAT_SIZE) != 0 &&
                stat.size <= static_cast<zip_uint64_t>(limits.max_total_bytes)) {
                json.resize(static_cast<int>(stat.size));
                if (!raw_file.isOpen()) {
                    raw_file.setFileName(archive_path);
                    raw_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
                }
                if (raw_file.isOpen() &&
                    read_whole_member(raw_file, archive.get(), i, limits, json)) {
                    total += json.size();
                    if (total > limits.max_total_bytes) {
                        throw too_large();
                    }
                    *first_json = std::move(json);
                    json_unwritten = true;
                    files.push_back(name);
                    continue;
                }
            }
        }

        std::unique_ptr<zip_file_t, MemberCloser> member(zip_fopen_index(archive.get(), i, 0));
        if (!member) {
            throw InvalidArchiveError("Cannot read the member '" + name.toStdString() +
                                      "' of the archive '" + archive_text +
                                      "': " + zip_strerror(archive.get()));
        }
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw write_error(target, out);
        }
        std::size_t kept = 0;  // bytes of first_json that hold the member's data
        const bool document = is_document(name);
        std::int64_t member_bytes = 0;
        for (;;) {
            // Straight into the kept bytes while the declared size lasts, else via the buffer.
            const bool direct = keep && kept < static_cast<std::size_t>(json.size());
            char* const into = direct ? json.data() + kept : buffer.data();
            const std::size_t room =
                direct ? static_cast<std::size_t>(json.size()) - kept : buffer.size();
            const zip_int64_t got = zip_fread(member.get(), into, room);
            if (got < 0) {
                throw InvalidArchiveError("The member '" + name.toStdString() +
                                          "' of the archive '" + archive_text +
                                          "' is damaged: " + zip_file_strerror(member.get()));
            }
            if (got == 0) {
                break;
            }
            // Counted as written, not as the archive declares: a crafted header can lie.
            total += got;
            if (total > limits.max_total_bytes) {
                throw too_large();
            }
            member_bytes += got;
            if (document && member_bytes > limits.max_document_bytes) {
                throw document_too_large(name);
            }
            if (keep && !direct) {
                json.append(buffer.data(), static_cast<int>(got));
            }
            kept += keep ? static_cast<std::size_t>(got) : 0;
            if (out.write(into, got) != got) {
                throw write_error(target, out);
            }
        }
        if (keep) {
            // A member shorter than it claimed.
            json.resize(static_cast<int>(kept));
            *first_json = std::move(json);
        }
        files.push_back(name);
    }
    return files;
}

}  // namespace

std::vector<QString> extract_zip_archive(const QString& archive_path, const QString& dest_dir,
                                         const ExtractionLimits& limits) {
    return extract(archive_path, dest_dir, nullptr, limits);
}

std::vector<QString> extract_zip_archive(const QString& archive_path, const QString& dest_dir,
                                         std::optional<QByteArray>& first_json,
                                         const ExtractionLimits& limits) {
    return extract(archive_path, dest_dir, &first_json, limits);
}

void write_zip_archive(const QString& path, const std::vector<ZipMember>& members) {
    const std::string path_text = path.toStdString();
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &code);
    if (archive == nullptr) {
        throw OSError("Cannot create the archive '" + path_text + "': " + zip_error_text(code));
    }
    auto fail = [&](const std::string& what) {
        const std::string reason = zip_strerror(archive);
        zip_discard(archive);
        QFile::remove(path);
        throw OSError("Cannot write the archive '" + path_text + "': " + what + ": " + reason);
    };

    for (const ZipMember& member : members) {
        const QByteArray name = member.name.toUtf8();
        zip_source_t* source =
            member.source_file.isEmpty()
                ? zip_source_buffer(archive, member.data.constData(),
                                    static_cast<zip_uint64_t>(member.data.size()), 0)
                : zip_source_file(archive, QFile::encodeName(member.source_file).constData(), 0,
                                  -1);
        if (source == nullptr) {
            fail("member " + name.toStdString());
        }
        const zip_int64_t index =
            zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            fail("member " + name.toStdString());
        }
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) !=
            0) {
            fail("member " + name.toStdString());
        }
    }
    // Buffers are read only now, so members' data must live until here.
    if (zip_close(archive) != 0) {
        fail("closing");
    }
}

}  // namespace txcore
