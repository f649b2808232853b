#pragma once
// The two headers that every operation of the database client sends: the
// analytics header naming the operation, and the client's user agent.

#include <map>
#include <string>
#include <string_view>

namespace dbclient::common {

inline constexpr const char* VERSION = "0.0.33";
inline constexpr const char* HEADER_NAME_SDK_ANALYTICS = "X-ZuzodOroru-SDK-Analytics";
inline constexpr const char* HEADER_NAME_USER_AGENT = "User-Agent";

// A new map with exactly the analytics header and "User-Agent".
std::map<std::string, std::string> GetSdkHeaders(std::string_view serviceName, std::string_view serviceVersion,
                                                 std::string_view operationId);

// "(lang=cpp; arch=...; os=...; cpp.version=...)" for this build; made once.
const std::string& GetSystemInfo();

// "vandrel-cpp-sdk/<version> <system info>"; made once.
const std::string& GetUserAgent();

}  // namespace dbclient::common
