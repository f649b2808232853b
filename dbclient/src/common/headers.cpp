/*
 * Builds the text that identifies this client to the service: a system description, the user agent
 * that contains it, and a header map for one operation. Language, architecture, operating system
 * and compiler are fixed at compile time, so they describe the build target, not the machine found
 * at run time. GetUserAgent formats through GetSystemInfo, and each keeps its string in a
 * function-local static, built once and then handed out by reference.
 */
#include "dbclient/common/headers.hpp"

namespace dbclient::common {

namespace {

constexpr const char* kLanguage = "cpp";

constexpr const char* BuildArchitecture() {
#if defined(__x86_64__) || defined(_M_X64)
    return "amd64";
#elif defined(__i386__) || defined(_M_IX86)
    return "386";
#elif defined(__aarch64__) || defined(_M_ARM64)
    return "arm64";
#elif defined(__arm__) || defined(_M_ARM)
    return "arm";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
    return "ppc64le";
#elif defined(__s390x__)
    return "s390x";
#else
    // Big-endian 64-bit PowerPC and 32-bit RISC-V also end here, since their tests above require
    // little-endian and an xlen of 64.
    return "unknown";
#endif
}

constexpr const char* BuildOperatingSystem() {
#if defined(_WIN32)
    return "windows";
#elif defined(__APPLE__)
    return "darwin";
#elif defined(__linux__)
    return "linux";
#elif defined(__FreeBSD__)
    return "freebsd";
#else
    return "unknown";
#endif
}

// The compiler that built this client, with its full version.
std::string CompilerVersion() {
#if defined(__clang__)
    // Tested before __GNUC__, which clang defines too; in the other order clang builds would be
    // reported as gcc.
    return "clang-" + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return "gcc-" + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
           std::to_string(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_FULL_VER)
    return "msvc-" + std::to_string(_MSC_FULL_VER);
#else
    return "unknown";
#endif
}

std::string FormatSystemInfo() {
    return std::string("(lang=") + kLanguage + "; arch=" + BuildArchitecture() + "; os=" + BuildOperatingSystem() +
           "; " + kLanguage + ".version=" + CompilerVersion() + ")";
}

std::string FormatUserAgent() {
    return std::string("vandrel-") + kLanguage + "-sdk/" + VERSION + " " + GetSystemInfo();
}

// Made at start-up, so that no request pays for the formatting.
[[maybe_unused]] const bool kFormattedAtStartUp = (GetUserAgent(), true);

}  // namespace

const std::string& GetSystemInfo() {
    static const std::string systemInfo = FormatSystemInfo();
    return systemInfo;
}

const std::string& GetUserAgent() {
    static const std::string userAgent = FormatUserAgent();
    return userAgent;
}

// The arguments are joined unescaped: "vandrel", "V1" and "PutDatabase" give
// "service_name=vandrel;service_version=V1;operation_id=PutDatabase". The map is new for each
// call, so BuildRequest can move its values out.
std::map<std::string, std::string> GetSdkHeaders(std::string_view serviceName, std::string_view serviceVersion,
                                                 std::string_view operationId) {
    std::map<std::string, std::string> headers;
    std::string analytics = "service_name=";
    analytics.append(serviceName).append(";service_version=").append(serviceVersion);
    analytics.append(";operation_id=").append(operationId);
    headers[HEADER_NAME_SDK_ANALYTICS] = std::move(analytics);
    headers[HEADER_NAME_USER_AGENT] = GetUserAgent();
    return headers;
}

}  // namespace dbclient::common
