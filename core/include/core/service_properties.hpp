#pragma once
// External configuration of a service: the first of the credential file, the
// environment and VCAP_SERVICES that holds any property for the service.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace core {

// Property name (after the service prefix, exactly as found) to value.
using ServicePropertyMap = std::map<std::string, std::string>;

// No map when no source has a property for the service; the only error is
// "serviceName was not specified".
platform::Result<std::optional<ServicePropertyMap>> GetServiceProperties(std::string_view serviceName);
platform::Result<std::optional<ServicePropertyMap>> getServiceProperties(std::string_view serviceName);

// The service boolean syntax: 1, t, T, TRUE, true, True and 0, f, F, FALSE,
// false, False; anything else gives nothing.
std::optional<bool> ParseServiceBool(std::string_view text);

// The value of a property, or nothing when the map or the property is absent.
std::optional<std::string> PropertyValue(const ServicePropertyMap* properties, std::string_view name);

namespace detail {
// The service name upper-cased, "-" turned into "_", and "_" appended.
std::string ServicePrefix(std::string_view serviceName);
std::optional<ServicePropertyMap> parsePropertyStrings(std::string_view serviceName,
                                                       const std::vector<std::string>& lines);
std::optional<ServicePropertyMap> getServicePropertiesFromCredentialFile(std::string_view serviceName);
std::optional<ServicePropertyMap> getServicePropertiesFromEnvironment(std::string_view serviceName);
std::optional<ServicePropertyMap> getServicePropertiesFromVCAP(std::string_view serviceName);
// The credential file that would be read, if any.
std::optional<std::string> CredentialFilePath();
}  // namespace detail

}  // namespace core
