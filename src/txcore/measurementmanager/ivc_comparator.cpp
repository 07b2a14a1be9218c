#include "txcore/measurementmanager/ivc_comparator.h"

#include <QSysInfo>

#include "txbase/data_root.h"
#include "txbase/errors.h"

#if defined(Q_OS_UNIX)
#include <sys/utsname.h>
#endif

namespace txcore {

namespace {

// The comparator's folder under the data root: the library lies in a sub-folder of it.
constexpr const char* COMPARATOR_DIR = "txcore/measurementmanager";

QString system_name() {
    const QString kernel = QSysInfo::kernelType().toLower();
    return kernel == QLatin1String("winnt") ? QStringLiteral("windows") : kernel;
}

QString machine_name() {
#if defined(Q_OS_UNIX)
    struct utsname names {};
    if (uname(&names) == 0) {
        return QString::fromLocal8Bit(names.machine);
    }
#endif
    return QSysInfo::currentCpuArchitecture();
}

}  // namespace

QString ivcmp_library_subpath(const QString& system, const QString& machine, int pointer_bits) {
    if (system == QLatin1String("windows")) {
        return pointer_bits == 64 ? QStringLiteral("ivcmp-win64/ivcmp.dll")
                                  : QStringLiteral("ivcmp-win32/ivcmp.dll");
    }
    if (system.contains(QLatin1String("linux")) || system == QLatin1String("freebsd")) {
        return machine == QLatin1String("aarch64") ? QStringLiteral("ivcmp-arm64/libivcmp.so")
                                                   : QStringLiteral("ivcmp-debian/libivcmp.so");
    }
    throw RuntimeError("Unsupported platform " + system.toStdString());
}

QString ivcmp_library_path() {
    const QString subpath =
        ivcmp_library_subpath(system_name(), machine_name(), static_cast<int>(sizeof(void*) * 8));
    return library_path(QStringLiteral("%1/%2").arg(QLatin1String(COMPARATOR_DIR), subpath));
}

IVCComparator::IVCComparator() : library_(ivcmp_library_path()) {
    if (!library_.load()) {
        throw OSError(library_.errorString().toStdString());
    }
    set_min_var_ = reinterpret_cast<SetMinVarFunction>(library_.resolve("SetMinVarVC"));
    compare_ = reinterpret_cast<CompareFunction>(library_.resolve("CompareIVC"));
    if (set_min_var_ == nullptr || compare_ == nullptr) {
        throw OSError(library_.errorString().toStdString());
    }
}

void IVCComparator::set_min_ivc(double var_v, double var_c) {
    set_min_var_(var_v, var_c);
}

double IVCComparator::compare_ivc(const IVCurve& first, const IVCurve& second) {
    // The sequences of a curve can be replaced after it was built; the library reads as many
    // currents as voltages, so a mismatch must not reach it.
    for (const IVCurve* curve : {&first, &second}) {
        if (curve->voltages.size() != curve->currents.size()) {
            throw ValueError("Curve has " + std::to_string(curve->voltages.size()) +
                             " voltages and " + std::to_string(curve->currents.size()) +
                             " currents");
        }
    }
    return compare_(first.voltages.data(), first.currents.data(), first.voltages.size(),
                    second.voltages.data(), second.currents.data(), second.voltages.size());
}

}  // namespace txcore
