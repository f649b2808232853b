// The credential file on any content, read for a service whose name the
// first line of the input gives (an empty line: "vandrel"). Every property
// found must come from a line of the file that fits the 64 KiB line buffer.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/service_properties.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytes(data, size);
    const auto newline = input.find('\n');
    std::string service(fuzz::c_string(input.substr(0, newline)));
    if (service.empty()) service = "vandrel";
    const std::string_view content = newline == std::string_view::npos ? "" : input.substr(newline + 1);

    const std::string path = fuzz::scratch().write("molvo-credentials.env", content);
    ::setenv("MOLVO_CREDENTIALS_FILE", path.c_str(), 1);
    auto properties = core::detail::getServicePropertiesFromCredentialFile(service);
    if (!properties) return 0;
    FUZZ_CHECK(!properties->empty(), "an empty map instead of none");
    for (const auto& [name, value] : *properties) {
        FUZZ_CHECK(!name.empty(), "a property without a name");
        FUZZ_CHECK(content.find(name) != std::string_view::npos, name);
        FUZZ_CHECK(content.find(value) != std::string_view::npos, value);
        FUZZ_CHECK(name.size() + 1 + value.size() < 64 * 1024, "a property from a line longer than the buffer");
    }
    return 0;
}
