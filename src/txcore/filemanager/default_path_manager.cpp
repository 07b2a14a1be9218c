/*
 * Scans a directory for files of a numbered series and derives from the highest number either the
 * path to open or the next path to save to. Both requests share one scan, which first checks the
 * device and creates the directory below it, so even asking for a file to open can create folders.
 * Nothing is cached or reserved: the number is found anew per call, and a save path stays free
 * until someone creates it. Two independent helpers join path components and pick an unused name
 * for a file to be moved aside.
 */
#include "txcore/filemanager/default_path_manager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

namespace txcore {

namespace {

// Numbers of the series are compared and incremented as digit strings: a file name can hold
// more digits than any integer type, and such a file must still not be overwritten.
QString strip_leading_zeros(const QString& digits) {
    int i = 0;
    // Stops before the last digit, so "000" becomes "0" and not an empty string.
    while (i + 1 < digits.size() && digits[i] == QLatin1Char('0')) {
        ++i;
    }
    return digits.mid(i);
}

// Needs numbers without leading zeros: then the longer one is larger, and equal lengths compare
// digit by digit. So "9" is less than "10", which a plain string comparison would deny.
bool number_less(const QString& a, const QString& b) {
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

// Carries from the right: "199" becomes "200", while "99" runs out of digits and gets a 1 in
// front, "100".
QString number_plus_one(QString digits) {
    for (int i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != QLatin1Char('9')) {
            digits[i] = QChar(digits[i].unicode() + 1);
            return digits;
        }
        digits[i] = QLatin1Char('0');
    }
    return QLatin1Char('1') + digits;
}

}  // namespace

QString join_path(const QString& a, const QString& b) {
    if (QDir::isAbsolutePath(b) || a.isEmpty()) {
        return b;
    }
    if (a.endsWith(QLatin1Char('/'))) {
        return a + b;
    }
    return a + QLatin1Char('/') + b;
}

// directory_ is joined from the members because the parameters are already moved from; device_ and
// subdir_ must therefore stay declared before it.
DefaultPathManager::DefaultPathManager(QString device, QString subdir, QString prefix,
                                       QString postfix)
    : device_(std::move(device)),
      subdir_(std::move(subdir)),
      directory_(join_path(device_, subdir_)),
      prefix_(std::move(prefix)),
      postfix_(std::move(postfix)) {}

bool DefaultPathManager::is_default_path_available() const {
    return QFileInfo(device_).isDir();
}

void DefaultPathManager::prepare_directory() const {
    // Without this check create_directories would also create a missing device folder, such as an
    // absent mount point.
    if (!is_default_path_available()) {
        throw DefaultPathError("Directory " + device_.toStdString() + " does not exists");
    }
    std::error_code error;
    std::filesystem::create_directories(
        std::filesystem::path(QFile::encodeName(directory_).toStdString()), error);
    if (error) {
        throw DefaultPathError(error.message() + ": '" + directory_.toStdString() + "'");
    }
}

std::optional<DefaultPathManager::LastFile> DefaultPathManager::last_file() const {
    prepare_directory();
    // What follows the extension is not looked at: screen_3.png.bak still counts as 3.
    const QRegularExpression series(QStringLiteral("^") + QRegularExpression::escape(prefix_) +
                                    QStringLiteral("_([0-9]+)\\.") +
                                    QRegularExpression::escape(postfix_));
    std::optional<LastFile> last;
    // Hidden entries, folders and broken links count too, so a number taken by one of them is not
    // given out again.
    QDirIterator entries(directory_,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        const QRegularExpressionMatch match = series.match(name);
        if (!match.hasMatch()) {
            continue;
        }
        // "board_007.uzf" counts as 7, but the entry keeps its real name for opening.
        const QString number = strip_leading_zeros(match.captured(1));
        // Of equal numbers the one listed last wins, so ties replace.
        if (!last || !number_less(number, last->number)) {
            last = LastFile{name, number};
        }
    }
    return last;
}

QString DefaultPathManager::save_file_path() const {
    const std::optional<LastFile> last = last_file();
    const QString number = last ? number_plus_one(last->number) : QStringLiteral("0");
    return join_path(directory_, prefix_ + QLatin1Char('_') + number + QLatin1Char('.') + postfix_);
}

std::optional<QString> DefaultPathManager::open_file_path() const {
    const std::optional<LastFile> last = last_file();
    if (!last) {
        return std::nullopt;
    }
    return join_path(directory_, last->name);
}

QString moved_aside_path(const QString& path, const QDateTime& when) {
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    const QString stem = suffix.isEmpty() ? info.fileName() : info.completeBaseName();
    const QString base =
        stem + QStringLiteral(".unreadable-") + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString dot_suffix = suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix;
    QString candidate = info.dir().filePath(base + dot_suffix);
    // exists() follows links and reports a dangling one as absent, so links are tested separately.
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = info.dir().filePath(base + QStringLiteral("-%1").arg(n) + dot_suffix);
    }
    return candidate;
}

}  // namespace txcore
