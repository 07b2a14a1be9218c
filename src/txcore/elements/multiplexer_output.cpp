/*
 * Converts a multiplexer address to and from JSON, each number being optional on its own. Zeros
 * are kept as read here; it is the pin's reader that takes them as not connected.
 */
#include "txcore/elements/multiplexer_output.h"

#include "txcore/elements/json_fields.h"

namespace txcore {

MultiplexerOutput MultiplexerOutput::create_from_json(const Json& object) {
    json_fields::expect_object(object, "'multiplexer_output'");
    return MultiplexerOutput(json_fields::optional_int(object, "channel_number"),
                             json_fields::optional_int(object, "module_number"));
}

Json MultiplexerOutput::to_json() const {
    Json object = Json::object();
    object["channel_number"] = json_fields::value_or_null(channel_number);
    object["module_number"] = json_fields::value_or_null(module_number);
    return remove_unused(std::move(object));
}

}  // namespace txcore
