// Cases of the number text rule that the marker texts and the CSV export meet and that the
// core's own table leaves out: the exponent boundary from below, three-digit exponents, the
// last fixed magnitudes below 1e16 and rounding up into it, subnormals other than the
// smallest, negative fixed values.
#include <gtest/gtest.h>

#include "txbase/number_text.h"

namespace {

TEST(NumberTextCases, BoundariesAndExponentWidths) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {9.999999999999999e-05, "9.999999999999999e-05"},
        {0.00009999, "9.999e-05"},
        {-0.0001, "-0.0001"},
        {-1e-05, "-1e-05"},
        {1e-100, "1e-100"},
        {1e+100, "1e+100"},
        {1.5e+300, "1.5e+300"},
        {1.5e-323, "1.5e-323"},
        {1e15, "1000000000000000.0"},
        {9999999999999999.0, "1e+16"},
        {1e22, "1e+22"},
        {-1.5, "-1.5"},
        {123.456, "123.456"},
        {12345.678, "12345.678"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.1, "0.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(txcore::number_text(c.value), c.text) << "for " << c.text;
    }
}

}  // namespace
