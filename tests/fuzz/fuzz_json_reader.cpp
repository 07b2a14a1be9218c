// Differential fuzzing of the fast JSON reading against nlohmann's: whatever the fast reading
// accepts, the reference must accept too, with the same document to the last bit (value types,
// key order, repeated keys). The fast reading may leave any text to the reference; it must
// never read one differently. Board documents come from removable media, so this reader sees
// arbitrary bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "txcore/filemanager/json_reader.h"

namespace {

// Type and value exactly: dump() tells 1 from 1.0 and -0.0 from 0.0, keeps key order, and
// prints doubles so that they read back to the same bits.
std::string exact(const txcore::Json& document) {
    return document.dump(-1, ' ', false, nlohmann::detail::error_handler_t::strict);
}

[[noreturn]] void fail(const char* what, std::string_view text) {
    std::fprintf(stderr, "fast reading %s (%zu bytes)\n", what, text.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<txcore::Json> fast = txcore::parse_json_text_fast(text);
    if (!fast) {
        return 0;
    }
    txcore::Json reference;
    try {
        reference = txcore::parse_json_text_reference(text);
    } catch (const txcore::JsonSyntaxError&) {
        fail("accepted a text that the reference refuses", text);
    }
    if (exact(*fast) != exact(reference)) {
        fail("gave another document than the reference", text);
    }
    return 0;
}
