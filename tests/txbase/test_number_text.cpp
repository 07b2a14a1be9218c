/*
 * Pins the text number_text gives a double, first against a table of exact strings and then by
 * reading the text back with strtod. The table fixes the spelling, while the read-back asks only
 * that no bit is lost, so a change of format can break the first test and pass the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "txbase/number_text.h"

namespace {

struct NumberCase {
    double value;
    const char* text;
};

TEST(NumberText, FollowsTheRule) {
    // Rows sit on both sides of each switch of notation: 0.0001 against 1e-05, and
    // 9999999999999998.0 against 1e+16.
    const NumberCase cases[] = {
        {2.0, "2.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.3, "0.3"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {1.23e-05, "1.23e-05"},
        {-1.23e-05, "-1.23e-05"},
        {1e+16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1234567890123456.0, "1234567890123456.0"},
        {5e-324, "5e-324"},
        {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {100.0, "100.0"},
        {-4750.5, "-4750.5"},
        {0.00012, "0.00012"},
        {9999999999999998.0, "9999999999999998.0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(txcore::number_text(c.value), c.text) << "for " << c.text;
    }
    EXPECT_EQ(txcore::number_text(std::nan("")), "nan");
}

TEST(NumberText, ReadsBackToTheSameDouble) {
    const double values[] = {0.1, 1.0 / 3.0, -2.5e-7, 6.02214076e23, 4750.0, 1e-300, 3.3};
    for (double v : values) {
        EXPECT_EQ(std::strtod(txcore::number_text(v).c_str(), nullptr), v);
    }
}

}  // namespace
