#pragma once
// A component mounted on the board, with its test points.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "txcore/elements/json_convertible.h"
#include "txcore/elements/pin.h"

namespace txcore {

class Element : public JsonConvertible {
  public:
    using Point = std::array<double, 2>;  // x, y

    explicit Element(std::vector<Pin> pins_) : pins(std::move(pins_)) {}

    // Requires "pins". A missing "bounding_zone" reads as absent, not as an empty zone.
    static Element create_from_json(const Json& object, bool read_pin_thresholds = true);
    // "name", "set_automatically", "pins", "package", "bounding_zone", "rotation", "width",
    // "height"; absent fields left out, an empty zone written as [].
    Json to_json() const override;

    // The mean of the bounding zone's points when there are any, else the mean of the pins'
    // positions, else absent.
    std::optional<Point> center() const;

    bool operator==(const Element& other) const {
        return pins == other.pins && name == other.name && package == other.package &&
               bounding_zone == other.bounding_zone && rotation == other.rotation &&
               width == other.width && height == other.height &&
               set_automatically == other.set_automatically;
    }
    bool operator!=(const Element& other) const { return !(*this == other); }

    std::vector<Pin> pins;
    std::optional<std::string> name;
    std::optional<std::string> package;
    std::optional<std::vector<Point>> bounding_zone = std::vector<Point>{};
    std::optional<double> rotation;
    std::optional<double> width;
    std::optional<double> height;
    // Set by the R8 conversion for elements found automatically; nothing else reads it.
    std::optional<bool> set_automatically;
};

}  // namespace txcore
