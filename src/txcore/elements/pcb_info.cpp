/*
 * Converts the board information to and from JSON; since each field is optional, an empty object
 * gives an empty record, which is written as an empty object again, while a wrong type is a
 * ValueError.
 */
#include "txcore/elements/pcb_info.h"

#include "txcore/elements/json_fields.h"

namespace txcore {

PCBInfo PCBInfo::create_from_json(const Json& object) {
    json_fields::expect_object(object, "'PCB'");
    return PCBInfo(json_fields::optional_string(object, "pcb_name"),
                   json_fields::optional_number(object, "image_resolution_ppcm"),
                   json_fields::optional_string(object, "comment"));
}

Json PCBInfo::to_json() const {
    Json object = Json::object();
    object["pcb_name"] = json_fields::value_or_null(pcb_name);
    object["image_resolution_ppcm"] = json_fields::value_or_null(image_resolution_ppcm);
    object["comment"] = json_fields::value_or_null(comment);
    return remove_unused(std::move(object));
}

}  // namespace txcore
