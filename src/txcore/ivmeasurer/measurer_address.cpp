#include "txcore/ivmeasurer/measurer_address.h"

#include <QString>

#include "txcore/errors.h"
#include "txcore/ivmeasurer/asa/iv_measurer_asa.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"
#include "txcore/ivmeasurer/vortan/iv_measurer_vortan.h"

namespace txcore {

std::unique_ptr<IVMeasurerBase> create_measurer(const std::string& address,
                                                const MeasurerAddressOptions& options) {
    if (address == "virtual") {
        return std::make_unique<IVMeasurerVirtual>(address, std::string{}, options.defer_open);
    }
    if (address.rfind("com:", 0) == 0) {
        // The library takes the whole address ("com://" and the port) as its device URI.
        return std::make_unique<vortan::IVMeasurerVortan>(address, std::string{}, options.config,
                                                          options.defer_open, options.force_open);
    }
    if (QString::fromStdString(address).startsWith("xmlrpc://", Qt::CaseInsensitive)) {
        return std::make_unique<IVMeasurerASA>(address, std::string{}, options.defer_open);
    }
    throw ValueError("Unknown measurer address \"" + address +
                     "\" (known forms: virtual, com://<serial port>, xmlrpc://host[:port])");
}

}  // namespace txcore
