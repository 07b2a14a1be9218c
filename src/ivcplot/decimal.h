#pragma once
// Decimal rounding of doubles done on the exact decimal value of the double, with ties to
// even: 0.125 to two places is 0.12, 2**-8 to seven places is 0.0039062. Independent of the
// C locale (Qt sets LC_NUMERIC from the environment, so printf may write a decimal comma).

#include <string>

namespace ivcplot {

// Fixed notation with exactly `places` decimals (places >= 0).
std::string fixed_text(double value, int places);

// The double nearest to the value rounded to `places` decimals; infinities and NaN unchanged.
double round_to_places(double value, int places);

}  // namespace ivcplot
