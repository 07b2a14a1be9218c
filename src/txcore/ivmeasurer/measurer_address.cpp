#include "txcore/ivmeasurer/measurer_address.h"

#include <QString>

#include "txcore/errors.h"
#include "txcore/ivmeasurer/asa/iv_measurer_asa.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"

namespace txcore {

std::unique_ptr<IVMeasurerBase> create_measurer(const std::string& address,
                                                const MeasurerAddressOptions& options) {
    if (address == "virtual") {
        return std::make_unique<IVMeasurerVirtual>(address, std::string{}, options.defer_open);
    }
    if (QString::fromStdString(address).startsWith("xmlrpc://", Qt::CaseInsensitive)) {
        return std::make_unique<IVMeasurerASA>(address, std::string{}, options.defer_open);
    }
    throw ValueError("Unknown measurer address \"" + address +
                     "\" (known forms: virtual, xmlrpc://host[:port])");
}

}  // namespace txcore
