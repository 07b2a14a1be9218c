#pragma once
// The one way the program writes a real number as text (marker texts, CSV export, board
// files): the shortest decimal text that reads back to the same double; a whole number
// keeps ".0" ("2.0", "-0.0"); magnitudes below 0.0001 (zero excepted) or from 1e16 up are
// written with an exponent that carries its sign and at least two digits ("1e-05",
// "1.23e-05", "1e+16"); everything else in fixed notation ("0.0001", "0.3",
// "1234567890123456.0"). Infinities and NaN come out as "inf", "-inf" and "nan".

#include <string>

namespace txcore {

std::string number_text(double value);

}  // namespace txcore
