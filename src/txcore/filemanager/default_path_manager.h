#pragma once
// Numbered file names in a directory: prefix_0.postfix, prefix_1.postfix, ... Screenshots
// (screen_N.png) and default board files (board_N.uzf) are stored this way, so that an
// operator without a file dialog never overwrites an earlier file.

#include <QDateTime>
#include <QString>
#include <optional>

#include "txbase/errors.h"

namespace txcore {

// The root device is missing or the directory cannot be created.
class DefaultPathError : public OSError {
  public:
    explicit DefaultPathError(std::string message = {}) : Error(std::move(message)) {}
};

class DefaultPathManager {
  public:
    explicit DefaultPathManager(QString device, QString subdir = QString(),
                                QString prefix = QStringLiteral("board"),
                                QString postfix = QStringLiteral("uzf"));

    const QString& device() const { return device_; }
    const QString& subdir() const { return subdir_; }
    const QString& directory() const { return directory_; }
    const QString& prefix() const { return prefix_; }
    const QString& postfix() const { return postfix_; }

    // The path for a new file: one past the highest number of the series, or number 0.
    // Creates the directory when missing. Throws DefaultPathError.
    QString save_file_path() const;
    // The path of the highest-numbered file, absent for an empty series. Creates the
    // directory when missing. Throws DefaultPathError.
    std::optional<QString> open_file_path() const;
    // Whether the device is an existing directory.
    bool is_default_path_available() const;

  private:
    struct LastFile {
        QString name;
        QString number;  // decimal digits without leading zeros ("0" for zero)
    };
    void prepare_directory() const;
    std::optional<LastFile> last_file() const;

    QString device_;
    QString subdir_;
    QString directory_;
    QString prefix_;
    QString postfix_;
};

// Joins path components the way the file names of this program are built: a component that
// is absolute replaces what came before, an empty last component leaves a trailing separator.
QString join_path(const QString& a, const QString& b);

// Where a file that cannot be read is moved aside, so that nothing of it is lost when a new
// one takes its place: beside it, "board.uzf" becoming "board.unreadable-YYYYMMDD-HHMMSS.uzf"
// for the local time `when`, with "-2", "-3", ... after the time when that name is taken.
QString moved_aside_path(const QString& path, const QDateTime& when);

}  // namespace txcore
