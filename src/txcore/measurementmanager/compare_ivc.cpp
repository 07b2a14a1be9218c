#include "txcore/measurementmanager/compare_ivc.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <memory>

#include "txbase/errors.h"
#include "txcore/measurementmanager/ivc_comparator.h"

namespace txcore {

// The current amplitude follows the current range alone; the voltage amplitude is 0.6 V at 12 V
// and, at 5 V, only with 25 mA.
const std::map<std::pair<Voltage, Current>, MinVar> MIN_VAR_TABLE = {
    {{Voltage::VOLTAGE_12V, Current::CURRENT_25MA}, {0.6, 0.008}},
    {{Voltage::VOLTAGE_12V, Current::CURRENT_2_5MA}, {0.6, 0.0005}},
    {{Voltage::VOLTAGE_12V, Current::CURRENT_250UA}, {0.6, 5e-05}},
    {{Voltage::VOLTAGE_5V, Current::CURRENT_25MA}, {0.6, 0.008}},
    {{Voltage::VOLTAGE_5V, Current::CURRENT_2_5MA}, {0.3, 0.0005}},
    {{Voltage::VOLTAGE_5V, Current::CURRENT_250UA}, {0.3, 5e-05}},
    {{Voltage::VOLTAGE_3_3V, Current::CURRENT_25MA}, {0.3, 0.008}},
    {{Voltage::VOLTAGE_3_3V, Current::CURRENT_2_5MA}, {0.3, 0.0005}},
    {{Voltage::VOLTAGE_3_3V, Current::CURRENT_250UA}, {0.3, 5e-05}},
    {{Voltage::VOLTAGE_1_2V, Current::CURRENT_25MA}, {0.3, 0.008}},
    {{Voltage::VOLTAGE_1_2V, Current::CURRENT_2_5MA}, {0.3, 0.0005}},
    {{Voltage::VOLTAGE_1_2V, Current::CURRENT_250UA}, {0.3, 5e-05}},
};

namespace {

// The loaded library of this thread, kept while its file stays the same: finding and loading
// it for every frame was a measurable part of the frame. Another data root, or a file
// replaced, removed or touched, loads again (and fails as loading always did).
IVCComparator& loaded_comparator() {
    struct Loaded {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        QDateTime changed;
        std::unique_ptr<IVCComparator> comparator;
    };
    thread_local Loaded loaded;
    const QString path = ivcmp_library_path();
    const QFileInfo file(path);
    const bool same = loaded.comparator && loaded.path == path && file.exists() &&
                      file.size() == loaded.size && file.lastModified() == loaded.modified &&
                      file.metadataChangeTime() == loaded.changed;
    if (!same) {
        loaded.comparator.reset();
        auto comparator = std::make_unique<IVCComparator>();
        loaded = {path, file.size(), file.lastModified(), file.metadataChangeTime(),
                  std::move(comparator)};
    }
    return *loaded.comparator;
}

double compare(const IVCurve* reference_curve, const IVCurve* test_curve, Voltage voltage,
               Current current) {
    const MinVar& min_var = MIN_VAR_TABLE.at({voltage, current});
    IVCComparator& comparator = loaded_comparator();
    comparator.set_min_ivc(min_var.voltage, min_var.current);
    if (reference_curve == nullptr) {
        throw ValueError("Reference curve is absent");
    }
    if (test_curve == nullptr) {
        throw ValueError("Test curve is absent");
    }
    return comparator.compare_ivc(*reference_curve, *test_curve);
}

}  // namespace

double compare_ivc(const std::optional<IVCurve>& reference_curve,
                   const std::optional<IVCurve>& test_curve, Voltage voltage, Current current) {
    return compare(reference_curve ? &*reference_curve : nullptr,
                   test_curve ? &*test_curve : nullptr, voltage, current);
}

double compare_ivc(const IVCurve& reference_curve, const IVCurve& test_curve, Voltage voltage,
                   Current current) {
    return compare(&reference_curve, &test_curve, voltage, current);
}

}  // namespace txcore
