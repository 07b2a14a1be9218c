#include "txcore/ivmeasurer/measurer_address.h"

#include "txcore/errors.h"
#include "txcore/ivmeasurer/iv_measurer_virtual.h"

namespace txcore {

std::unique_ptr<IVMeasurerBase> create_measurer(const std::string& address,
                                                const MeasurerAddressOptions& options) {
    if (address == "virtual") {
        return std::make_unique<IVMeasurerVirtual>(address, std::string{}, options.defer_open);
    }
    throw ValueError("Unknown measurer address \"" + address + "\" (known forms: virtual)");
}

}  // namespace txcore
