#pragma once
// A body kind of the attachment operations: the caller's stream is the
// request body, sent as it is.

#include <any>

#include "vandrelv1/detail/operation.hpp"

namespace dbclient::vandrelv1::detail {

// The stream field is the whole body; the operation takes its Content-Type
// from a header row. Never compressed: a server keeps a gzip-encoded
// attachment body as the compressed bytes, so a later read would give other
// bytes than were put, while a server that inflates bodies takes the plain
// bytes all the same.
template <class O, class S>
struct RawContentBodyParam {
    S O::*stream;
};

template <class O, class S>
constexpr RawContentBodyParam<O, S> RawContentBody(S O::*stream) {
    return {stream};
}

template <class O, class S>
platform::ErrorPtr ApplyBody(const O& record, const RawContentBodyParam<O, S>& param, core::RequestBuilder& builder,
                             RequestParts&) {
    builder.EnableGzipCompression = false;
    std::any stream;
    if (const auto& body = record.*param.stream) stream = platform::http::BodyStreamPtr(body);
    if (auto set = builder.SetBodyContent("", core::JsonContent(), core::JsonContent(), stream); !set)
        return set.error();
    return nullptr;
}

}  // namespace dbclient::vandrelv1::detail
