#pragma once
// What the records of the device libraries are made of: plain structures in native byte order
// with natural alignment that a library reads or writes by address. Their layout is the
// library's interface, so each records header checks every size and offset at compile time:
//
//   static_assert(plain_record<GetStatusResponse, 56>);
//   static_assert(offsetof(GetStatusResponse, temp) == 4);
//
// Fields of bytes are Bytes<N>; fields whose values the protocol names are NamedValueFields.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

#include "txbase/errors.h"

namespace txcore {

template <std::size_t N>
using Bytes = std::array<std::uint8_t, N>;

// A struct rather than one condition, so that the compiler says which check failed; the
// record and the size stand in its message as the template's arguments.
template <class Record, std::size_t Size>
struct PlainRecordCheck {
    static_assert(sizeof(Record) == Size, "the record's size is not the library's");
    static_assert(std::is_standard_layout_v<Record>, "a record is plain data");
    static_assert(std::is_trivially_copyable_v<Record>, "a record is plain data");
    static constexpr bool passed = true;
};
template <class Record, std::size_t Size>
inline constexpr bool plain_record = PlainRecordCheck<Record, Size>::passed;

// Array fields of records take a sequence of at most their length: a shorter one fills the
// leading elements and leaves the rest zero, a longer one is a ValueError.
template <class T, std::size_t N, class Sequence>
void assign_array(std::array<T, N>& field, const Sequence& values) {
    if (std::size(values) > N) {
        throw ValueError("Sequence of " + std::to_string(std::size(values)) +
                         " values for a field of " + std::to_string(N));
    }
    field.fill(T{});
    std::size_t i = 0;
    for (const auto& value : values) {
        field[i++] = static_cast<T>(value);
    }
}
template <std::size_t N>
void assign_array(std::array<std::uint8_t, N>& field, std::string_view bytes) {
    if (bytes.size() > N) {
        throw ValueError("Text of " + std::to_string(bytes.size()) + " bytes for a field of " +
                         std::to_string(N));
    }
    field.fill(0);
    if (!bytes.empty()) {  // an empty view may hold no buffer at all
        std::memcpy(field.data(), bytes.data(), bytes.size());
    }
}

// A field whose protocol names some of its values: it reads as its number, and its value
// type (derived from this) offers a test per named value that ANDs the field with it.
template <class T>
struct NamedValueField {
    using value_type = T;
    T value = 0;

    constexpr NamedValueField() = default;
    constexpr NamedValueField(T v) : value(v) {}    // NOLINT: fields are written as numbers
    constexpr operator T() const { return value; }  // NOLINT: and read as numbers

  protected:
    constexpr T test(T constant) const { return static_cast<T>(value & constant); }
};

}  // namespace txcore
