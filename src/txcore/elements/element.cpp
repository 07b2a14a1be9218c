/*
 * Converts an element between its JSON object and its in-memory form, and derives a middle point
 * from its geometry. Reading takes the required pins first and the optional fields after them, so
 * a malformed part throws before any element is returned. Writing sets the same keys and passes
 * the finished object through remove_unused as its last step. The middle point is worked out
 * afresh at each call from the current zone or pins.
 */
#include "txcore/elements/element.h"

#include "txbase/errors.h"
#include "txcore/elements/json_fields.h"

namespace txcore {

namespace {

// An empty array is accepted and gives an empty zone. One bad point, such as [1, 2, 3], rejects
// the whole zone.
std::vector<Element::Point> read_zone(const Json& zone) {
    if (!zone.is_array()) {
        throw ValueError("'bounding_zone' should be an array of [x, y] pairs");
    }
    std::vector<Element::Point> points;
    points.reserve(zone.size());
    for (const Json& point : zone) {
        if (!point.is_array() || point.size() != 2) {
            throw ValueError("'bounding_zone' should hold [x, y] pairs, got " + point.dump());
        }
        points.push_back({JsonConvertible::number(point[0], "bounding_zone"),
                          JsonConvertible::number(point[1], "bounding_zone")});
    }
    return points;
}

}  // namespace

Element Element::create_from_json(const Json& object) {
    json_fields::expect_object(object, "An element");
    const Json& pin_objects = json_fields::required_array(object, "pins");
    std::vector<Pin> pins;
    pins.reserve(pin_objects.size());
    for (const Json& pin : pin_objects) {
        pins.push_back(Pin::create_from_json(pin));
    }
    Element element(std::move(pins));
    element.name = json_fields::optional_string(object, "name");
    element.set_automatically = json_fields::optional_bool(object, "set_automatically");
    element.package = json_fields::optional_string(object, "package");
    element.bounding_zone.reset();
    // Without a zone the field stays nullopt, while a stored [] becomes a present but empty
    // vector; center() treats both alike.
    if (const Json* zone = json_fields::find(object, "bounding_zone")) {
        element.bounding_zone = read_zone(*zone);
    }
    element.rotation = json_fields::optional_number(object, "rotation");
    element.width = json_fields::optional_number(object, "width");
    element.height = json_fields::optional_number(object, "height");
    return element;
}

Json Element::to_json() const {
    Json object = Json::object();
    object["name"] = json_fields::value_or_null(name);
    object["set_automatically"] = json_fields::value_or_null(set_automatically);
    Json pin_objects = Json::array();
    for (const Pin& pin : pins) {
        pin_objects.push_back(pin.to_json());
    }
    object["pins"] = std::move(pin_objects);
    object["package"] = json_fields::value_or_null(package);
    if (bounding_zone) {
        Json zone = Json::array();
        for (const Point& point : *bounding_zone) {
            zone.push_back(Json::array({point[0], point[1]}));
        }
        object["bounding_zone"] = std::move(zone);
    } else {
        object["bounding_zone"] = nullptr;
    }
    object["rotation"] = json_fields::value_or_null(rotation);
    object["width"] = json_fields::value_or_null(width);
    object["height"] = json_fields::value_or_null(height);
    return remove_unused(std::move(object));
}

// Averages the zone's corners, not its area: (0,0), (4,0), (4,2), (0,2) give (2,1), but an extra
// corner at (0,1) pulls the result to (1.6,1).
std::optional<Element::Point> Element::center() const {
    auto mean = [](const auto& items, auto x_of, auto y_of) {
        double sx = 0.0;
        double sy = 0.0;
        for (const auto& item : items) {
            sx += x_of(item);
            sy += y_of(item);
        }
        // Both calls below rule out an empty list first; otherwise 0.0 / 0.0 would yield NaN
        // coordinates.
        const double n = static_cast<double>(items.size());
        return Point{sx / n, sy / n};
    };
    if (bounding_zone && !bounding_zone->empty()) {
        return mean(
            *bounding_zone, [](const Point& p) { return p[0]; },
            [](const Point& p) { return p[1]; });
    }
    // Each pin weighs the same, so pins at x = 0, 0 and 3 give 1, not the midpoint 1.5.
    if (!pins.empty()) {
        return mean(
            pins, [](const Pin& p) { return p.x; }, [](const Pin& p) { return p.y; });
    }
    return std::nullopt;
}

}  // namespace txcore
