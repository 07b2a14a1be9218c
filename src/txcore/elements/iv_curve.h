#pragma once
// One IV curve: parallel sequences of currents (amperes) and voltages (volts); sample k of
// one belongs to sample k of the other.

#include <vector>

#include "txcore/elements/json_convertible.h"

namespace txcore {

class IVCurve : public JsonConvertible {
  public:
    // Two zero points.
    IVCurve();
    // Checked: equal lengths and at least two points, else ValueError.
    IVCurve(std::vector<double> currents, std::vector<double> voltages);

    // Requires "currents" and "voltages", arrays of numbers; checked as above.
    static IVCurve create_from_json(const Json& object);
    // The same from the two arrays of such an object, wherever they are held.
    static IVCurve create_from_json_arrays(const Json& currents, const Json& voltages);
    Json to_json() const override;

    bool operator==(const IVCurve& other) const {
        return currents == other.currents && voltages == other.voltages;
    }
    bool operator!=(const IVCurve& other) const { return !(*this == other); }

    // Replacing these later is not checked again.
    std::vector<double> currents;
    std::vector<double> voltages;
};

}  // namespace txcore
