#pragma once
// GoogleTest prints Qt texts as text, not as bytes, in failure messages.

#include <QString>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
