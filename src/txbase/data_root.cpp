#include "txbase/data_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "txbase/build_config.h"

namespace txcore {

namespace {

// A file that every data root holds; a folder without it is not one.
constexpr const char* DATA_ROOT_MARK = "txcore/doc/ufiv.schema.json";

QString executable_dir() {
    if (QCoreApplication::instance() != nullptr) {
        return QCoreApplication::applicationDirPath();
    }
    // No application object yet (early start-up, plain tools): ask the kernel.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    if (exe.exists()) {
        return QFileInfo(exe.symLinkTarget()).absolutePath();
    }
    return QDir::currentPath();
}

bool holds_data(const QString& folder) {
    return QFileInfo(QDir(folder).filePath(QLatin1String(DATA_ROOT_MARK))).isFile();
}

struct Roots {
    QString data;
    QString libraries;
};

Roots roots() {
    const QByteArray from_env = qgetenv("TARNIXQ_DATA_ROOT");
    if (!from_env.isEmpty()) {
        const QString root = QDir(QString::fromLocal8Bit(from_env)).absolutePath();
        return {root, root};
    }
    const QString exe_dir = executable_dir();
    if (holds_data(exe_dir)) {
        return {exe_dir, exe_dir};
    }
    const QDir bin(exe_dir);
    const QString installed = QDir::cleanPath(bin.filePath(QLatin1String(BIN_TO_DATA_ROOT)));
    if (holds_data(installed)) {
        return {installed, QDir::cleanPath(bin.filePath(QLatin1String(BIN_TO_LIBRARY_ROOT)))};
    }
    return {exe_dir, exe_dir};
}

// An XDG base folder: the variable when it holds an absolute path (relative ones are to be
// ignored), else the default under the home folder.
QString xdg_folder(const char* variable, const QString& default_under_home) {
    const QString value = QString::fromLocal8Bit(qgetenv(variable));
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) {
        return QDir::cleanPath(value);
    }
    return QDir(QDir::homePath()).filePath(default_under_home);
}

}  // namespace

QString data_root() {
    return roots().data;
}

QString data_path(const QString& relative) {
    return QDir(data_root()).filePath(relative);
}

QString library_root() {
    return roots().libraries;
}

QString library_path(const QString& relative) {
    return QDir(library_root()).filePath(relative);
}

QString user_data_dir() {
    return QDir(xdg_folder("XDG_DATA_HOME", QStringLiteral(".local/share")))
        .filePath(QStringLiteral("tarnix-q"));
}

QString user_config_dir() {
    return QDir(xdg_folder("XDG_CONFIG_HOME", QStringLiteral(".config")))
        .filePath(QStringLiteral("tarnix-q"));
}

}  // namespace txcore
