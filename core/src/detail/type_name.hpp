#pragma once
// Readable names of C++ types, for the error texts that name a value's type.

#if defined(__GNUC__) || defined(__clang__)
#include <cxxabi.h>
#endif

#include <cstdlib>
#include <string>
#include <typeinfo>

namespace core::detail {

inline std::string TypeName(const std::type_info& type) {
#if !defined(__GNUC__) && !defined(__clang__)
    return type.name();
#else
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : type.name();
    std::free(demangled);
    return name;
#endif
}

}  // namespace core::detail
