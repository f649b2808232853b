#pragma once
// Row kinds that only the document family needs, beside the generic ones of
// operation.hpp.

#include <string>
#include <string_view>

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1::detail {

// A header with a fixed value, set where the row stands among the header
// rows: the bulk write sends "application/json" also for a stream body.
struct FixedHeaderParam {
    std::string_view name;
    std::string_view value;
};

constexpr FixedHeaderParam FixedHeader(std::string_view name, std::string_view value) { return {name, value}; }

// Found by argument-dependent lookup from the header step of BuildRequest.
template <class O>
void ApplyField(const O&, const FixedHeaderParam& param, core::RequestBuilder& builder) {
    builder.AddHeader(std::string(param.name), std::string(param.value));
}

}  // namespace dbclient::vandrelv1::detail
