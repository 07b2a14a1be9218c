/*
 * Rounds by way of text: the value is printed with the wanted decimals and read back as the
 * nearest double.
 */
#include "ivcplot/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace ivcplot {

std::string fixed_text(double value, int places) {
    places = std::max(places, 0);
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    }
    // The largest double has 309 integer digits.
    std::vector<char> buf(static_cast<std::size_t>(places) + 330);
    // Sign, 309 digits, point and decimals take at most places + 311 characters, so the buffer
    // suffices and the error code is not examined.
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, places);
    return std::string(buf.data(), result.ptr);
}

double round_to_places(double value, int places) {
    if (!std::isfinite(value)) {
        return value;
    }
    const std::string text = fixed_text(value, places);
    double rounded = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), rounded);
    return rounded;
}

}  // namespace ivcplot
