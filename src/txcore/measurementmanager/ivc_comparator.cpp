#include "txcore/measurementmanager/ivc_comparator.h"

#include "txbase/data_root.h"
#include "txbase/errors.h"
#include "txcore/devicebinding/closed_library.h"

namespace txcore {

namespace {

// The comparator's folder under the data root: the library lies in a sub-folder of it.
constexpr const char* COMPARATOR_DIR = "txcore/measurementmanager";

}  // namespace

QString ivcmp_library_subpath(const QString& system, const QString& machine, int pointer_bits) {
    if (auto subpath = closed_library_subpath("ivcmp", system, machine, pointer_bits)) {
        return *subpath;
    }
    throw RuntimeError("Unsupported platform " + system.toStdString());
}

QString ivcmp_library_path() {
    const LibraryPlatform platform = LibraryPlatform::current();
    const QString subpath =
        ivcmp_library_subpath(platform.system, platform.machine, platform.pointer_bits);
    return library_path(QStringLiteral("%1/%2").arg(QLatin1String(COMPARATOR_DIR), subpath));
}

IVCComparator::IVCComparator()
    : library_(ivcmp_library_path()),
      set_min_var_(library_.resolve<SetMinVarFunction>("SetMinVarVC")),
      compare_(library_.resolve<CompareFunction>("CompareIVC")) {}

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
