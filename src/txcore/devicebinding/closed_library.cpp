/*
 * Describes the running process, derives a library's relative file name from that description, and
 * loads the file and its functions. Failures of the loader become OSError with its own message.
 */
#include "txcore/devicebinding/closed_library.h"

#include <QSysInfo>

#include "txbase/errors.h"

#if defined(Q_OS_UNIX)
#include <sys/utsname.h>
#endif

namespace txcore {

LibraryPlatform LibraryPlatform::current() {
    const QString kernel = QSysInfo::kernelType().toLower();
    QString machine = QSysInfo::currentCpuArchitecture();
#if defined(Q_OS_UNIX)
    // The kernel's own name for the machine ("aarch64"), which Qt words differently ("arm64").
    struct utsname names {};
    if (uname(&names) == 0) {
        machine = QString::fromLocal8Bit(names.machine);
    }
#endif
    // Pointer width gives the bits of the process: 8-byte pointers make 64. A process can load
    // only libraries of its own width.
    return {kernel == QLatin1String("winnt") ? QStringLiteral("windows") : kernel, machine,
            static_cast<int>(sizeof(void*) * 8)};
}

std::optional<QString> closed_library_subpath(const std::string& name, const QString& system,
                                              const QString& machine, int pointer_bits) {
    const QString n = QString::fromStdString(name);
    if (system == QLatin1String("windows")) {
        return QStringLiteral("%1-%2/%1.dll").arg(n, pointer_bits == 32 ? "win32" : "win64");
    }
    // Machines other than "aarch64" take the "debian" folder, so "txmux" on x86_64 gives
    // "txmux-debian/libtxmux.so".
    if (system.contains(QLatin1String("linux")) || system == QLatin1String("freebsd")) {
        return QStringLiteral("%1-%2/lib%1.so")
            .arg(n, machine == QLatin1String("aarch64") ? "arm64" : "debian");
    }
    return std::nullopt;
}

ClosedLibrary::ClosedLibrary(const QString& path) : path_(path), library_(path) {
    // Loading here means that a constructed object has its library loaded. QLibrary does not
    // unload on destruction, so resolved pointers outlive this object.
    if (!library_.load()) {
        throw OSError(library_.errorString().toStdString());
    }
}

QFunctionPointer ClosedLibrary::resolve_address(const char* symbol) const {
    const QFunctionPointer address = library_.resolve(symbol);
    if (address == nullptr) {
        throw OSError(library_.errorString().toStdString());
    }
    return address;
}

}  // namespace txcore
