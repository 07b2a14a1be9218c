/*
 * Takes the shortest round-trip digits from std::to_chars, splits them into sign, digits and
 * exponent, and lays them out again in exponent or fixed notation.
 */
#include "txbase/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace txcore {

std::string number_text(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }

    // Shortest round-trip digits in scientific form: "[-]d[.ddd]e[+-]XX".
    char buf[64];
    // The buffer is ample: sign, 17 digits, point and a three-digit exponent take at most 24
    // characters.
    const auto result = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(result.ptr - buf));

    std::string out;
    // Testing the text instead of the value keeps the sign of negative zero.
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos)) {
        if (c != '.') {
            digits.push_back(c);
        }
    }
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

    // For 1.5e16 the digits are "15" and the exponent is 16, giving "1.5e+16".
    if (value != 0.0 && (exponent < -4 || exponent >= 16)) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10) {
            out += '0';
        }
        out += std::to_string(magnitude);
        return out;
    }

    // Fixed notation: the decimal point sits after (exponent + 1) digits.
    const int point = exponent + 1;
    // 0.00123 has digits "123" and exponent -3, so point is -2 and two zeros follow "0.".
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // 1200 has digits "12" and point 4: two zeros are appended, then ".0".
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
        out += ".0";
    } else {
        // 123.45 has point 3, which falls inside its five digits.
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace txcore
