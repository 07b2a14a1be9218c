#include "txcore/ivmeasurer/measurer_address.h"

#include <QString>

#include "txbase/errors.h"
#include "txcore/ivmeasurer/asa/iv_measurer_asa.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/ivmeasurer/vortan/iv_measurer_vortan.h"

namespace txcore {

namespace {

bool is_analyser_address(const std::string& address) {
    return QString::fromStdString(address).startsWith("xmlrpc://", Qt::CaseInsensitive);
}

[[noreturn]] void unknown_address(const std::string& address) {
    throw ValueError("Unknown measurer address \"" + address +
                     "\" (known forms: virtual, com://<serial port>, xmlrpc://host[:port])");
}

}  // namespace

void check_measurer_address(const std::string& address) {
    if (address == "virtual" || address.rfind("com:", 0) == 0) {
        return;
    }
    if (!is_analyser_address(address)) {
        unknown_address(address);
    }
    if (IVMeasurerASA::parse_address(address).first.empty()) {
        throw ValueError("Server host is empty");
    }
}

std::unique_ptr<IVMeasurerBase> create_measurer(const std::string& address,
                                                const MeasurerAddressOptions& options) {
    // Made closed, so that the choice about default settings holds from the first opening.
    std::unique_ptr<IVMeasurerBase> measurer;
    if (address == "virtual") {
        measurer = std::make_unique<IVMeasurerVirtual>(address, std::string{}, true);
    } else if (address.rfind("com:", 0) == 0) {
        // The library takes the whole address ("com://" and the port) as its device URI.
        measurer = std::make_unique<vortan::IVMeasurerVortan>(
            address, std::string{}, options.config, true, options.force_open);
    } else if (is_analyser_address(address)) {
        // The analyser is opened by its constructor, deferred or not.
        return std::make_unique<IVMeasurerASA>(address, std::string{}, options.defer_open,
                                               options.default_settings_on_open);
    }
    if (measurer) {
        measurer->set_default_settings_on_open(options.default_settings_on_open);
        if (!options.defer_open) {
            measurer->open_device();
        }
        return measurer;
    }
    unknown_address(address);
}

}  // namespace txcore
