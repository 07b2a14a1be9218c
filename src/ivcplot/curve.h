#pragma once
// The records the plot works with: a curve in physical units and a position on the plot.

#include <vector>

namespace ivcplot {

// An IV curve as the plot receives it: voltages in volts and currents in amperes, sample k of
// one belonging to sample k of the other.
struct Curve {
    std::vector<double> voltages;
    std::vector<double> currents;

    bool operator==(const Curve& other) const {
        return voltages == other.voltages && currents == other.currents;
    }
    bool operator!=(const Curve& other) const { return !(*this == other); }
};

// A position in plot coordinates: volts horizontally, the plot's vertical unit (milliamperes
// in the application) vertically.
struct Point {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
    bool operator!=(const Point& other) const { return !(*this == other); }
};

}  // namespace ivcplot
