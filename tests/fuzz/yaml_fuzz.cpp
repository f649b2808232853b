// The YAML writer over any JSON value (as the reader gives it, and through
// its own JSON-text entry). Whatever it writes must be one well-formed YAML
// document ending with a line break.
#include <yaml.h>

#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "platform/json/parse.hpp"
#include "platform/yaml/writer.hpp"

namespace {

// Runs libyaml's parser over the whole text; false at its first error.
bool WellFormed(const std::string& text) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return false;
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    bool ok = true;
    int documents = 0;
    while (true) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            ok = false;
            break;
        }
        const auto type = event.type;
        if (type == YAML_DOCUMENT_START_EVENT) ++documents;
        yaml_event_delete(&event);
        if (type == YAML_STREAM_END_EVENT) break;
    }
    yaml_parser_delete(&parser);
    return ok && documents == 1;
}

void Check(const platform::Result<std::string>& written) {
    if (!written) return;
    FUZZ_CHECK(!written->empty() && written->back() == '\n', *written);
    FUZZ_CHECK(WellFormed(*written), *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes(data, size);
    if (auto value = platform::json::parse(text)) Check(platform::yaml::write(*value));
    Check(platform::yaml::write_json_text(text));
    return 0;
}
