// VCAP_SERVICES on any content (up to the first NUL byte, as an environment
// variable holds it), read for a service whose name the first line of the
// input gives (an empty line: "vandrel").
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/service_properties.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::c_string(fuzz::bytes(data, size));
    const auto newline = input.find('\n');
    std::string service(input.substr(0, newline));
    if (service.empty()) service = "vandrel";
    const std::string content(newline == std::string_view::npos ? "" : input.substr(newline + 1));

    ::setenv("VCAP_SERVICES", content.c_str(), 1);
    auto properties = core::detail::getServicePropertiesFromVCAP(service);
    if (!properties) return 0;
    FUZZ_CHECK(properties->count("AUTH_TYPE") == 1, "no authentication type");
    for (const auto& [name, value] : *properties) FUZZ_CHECK(!value.empty(), name);
    return 0;
}
