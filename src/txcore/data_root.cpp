/*
 * Works out the data root anew on each call, from the first source that answers: environment,
 * application object, kernel, working directory.
 */
#include "txcore/data_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace txcore {

QString data_root() {
    const QByteArray from_env = qgetenv("TARNIXQ_DATA_ROOT");
    // An unset variable and an empty one both arrive as an empty array and fall through.
    if (!from_env.isEmpty()) {
        return QDir(QString::fromLocal8Bit(from_env)).absolutePath();
    }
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

QString data_path(const QString& relative) {
    return QDir(data_root()).filePath(relative);
}

}  // namespace txcore
