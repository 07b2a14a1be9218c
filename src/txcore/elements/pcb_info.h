#pragma once
// Information about the bare board of a test plan.

#include <optional>
#include <string>

#include "txcore/elements/json_convertible.h"

namespace txcore {

class PCBInfo : public JsonConvertible {
  public:
    PCBInfo() = default;
    PCBInfo(std::optional<std::string> pcb_name_, std::optional<double> image_resolution_ppcm_,
            std::optional<std::string> comment_)
        : pcb_name(std::move(pcb_name_)),
          image_resolution_ppcm(image_resolution_ppcm_),
          comment(std::move(comment_)) {}

    // Reads the three fields when present. The board's image path in the same object is
    // the board's business, not this record's.
    static PCBInfo create_from_json(const Json& object);
    // "pcb_name", "image_resolution_ppcm", "comment"; absent fields left out.
    Json to_json() const override;

    bool operator==(const PCBInfo& other) const {
        return pcb_name == other.pcb_name && image_resolution_ppcm == other.image_resolution_ppcm &&
               comment == other.comment;
    }
    bool operator!=(const PCBInfo& other) const { return !(*this == other); }

    std::optional<std::string> pcb_name;
    std::optional<double> image_resolution_ppcm;  // pixels per centimetre
    std::optional<std::string> comment;
};

}  // namespace txcore
