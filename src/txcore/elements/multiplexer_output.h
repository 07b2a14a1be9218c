#pragma once
// The address of a pin's channel on the analog multiplexer: module in the chain and channel
// within the module, both counted from 1.

#include <optional>

#include "txcore/elements/json_convertible.h"

namespace txcore {

class MultiplexerOutput : public JsonConvertible {
  public:
    MultiplexerOutput() = default;
    MultiplexerOutput(std::optional<int> channel_number_, std::optional<int> module_number_)
        : channel_number(channel_number_), module_number(module_number_) {}

    // Reads "channel_number" and "module_number" when present (integers, else ValueError).
    static MultiplexerOutput create_from_json(const Json& object);
    // Absent numbers are left out.
    Json to_json() const override;

    // True when at least one number is set: only then is the object worth writing.
    bool has_any_number() const { return channel_number.has_value() || module_number.has_value(); }

    bool operator==(const MultiplexerOutput& other) const {
        return channel_number == other.channel_number && module_number == other.module_number;
    }
    bool operator!=(const MultiplexerOutput& other) const { return !(*this == other); }

    std::optional<int> channel_number;
    std::optional<int> module_number;
};

}  // namespace txcore
