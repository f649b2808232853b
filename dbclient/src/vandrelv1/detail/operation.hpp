#pragma once
// The request pattern every operation of the client follows, as one generic
// routine driven by a per-operation description. An operation is a row:
//
//   constexpr auto kGetDatabaseInformation = Operation<GetDatabaseInformationOptions>(
//       "GetDatabaseInformation", "GET", "/{db}", "application/json",
//       Path("db", &GetDatabaseInformationOptions::Db));
//
// and its method one call of `Invoke` with the result kind:
//
//   return detail::Invoke(*this, ctx, kGetDatabaseInformation, options,
//                         detail::ModelResult(UnmarshalDatabaseInformation));
//
// The steps, in order: missing-record test, validation, the operation's own
// preparation (the content-type default), path values, builder and URL,
// headers, query, body, Build, Request, result.

#include <algorithm>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base_service.hpp"
#include "core/json_content.hpp"
#include "core/model/model.hpp"
#include "core/model_decoding.hpp"
#include "core/request_builder.hpp"
#include "core/result_destination.hpp"
#include "core/validation.hpp"
#include "dbclient/common/headers.hpp"
#include "dbclient/vandrelv1/service_types.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "platform/http/body.hpp"
#include "platform/http/context.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace dbclient::vandrelv1::detail {

inline constexpr std::string_view kServiceName = "vandrel";
inline constexpr std::string_view kServiceVersion = "V1";

// --- the parts of an operation's row -------------------------------------

// A placeholder of the path template ("{db}") and the text field filling it.
template <class O, class T>
struct PathParam {
    std::string_view name;
    T O::*member;
};
// A query key and its field (text, boolean, integer, float, list of texts).
template <class O, class T>
struct QueryParam {
    std::string_view key;
    T O::*member;
};
// A request header filled from a text field when it is set.
template <class O, class T>
struct HeaderParam {
    std::string_view name;
    T O::*member;
};
// One key of a JSON-object body.
template <class O, class T>
struct BodyParam {
    std::string_view key;
    T O::*member;
};
// The whole body is one field's value (a model or a map), written as JSON.
template <class O, class T>
struct WholeBodyParam {
    T O::*member;
};
// A body from a JSON model field, else a stream field; "No body content
// provided" with neither. The operation sets its own Content-Type.
template <class O, class M, class S>
struct ContentBodyParam {
    M O::*model;
    S O::*stream;
};

template <class O, class T>
constexpr PathParam<O, T> Path(std::string_view name, T O::*member) { return {name, member}; }
template <class O, class T>
constexpr QueryParam<O, T> Query(std::string_view key, T O::*member) { return {key, member}; }
template <class O, class T>
constexpr HeaderParam<O, T> Header(std::string_view name, T O::*member) { return {name, member}; }
template <class O, class T>
constexpr BodyParam<O, T> Body(std::string_view key, T O::*member) { return {key, member}; }
template <class O, class T>
constexpr WholeBodyParam<O, T> WholeBody(T O::*member) { return {member}; }
template <class O, class M, class S>
constexpr ContentBodyParam<O, M, S> ContentBody(M O::*model, S O::*stream) { return {model, stream}; }

template <class P>
struct IsBodyParam : std::false_type {};
template <class O, class T>
struct IsBodyParam<BodyParam<O, T>> : std::true_type {};
template <class P>
struct IsWholeBodyParam : std::false_type {};
template <class O, class T>
struct IsWholeBodyParam<WholeBodyParam<O, T>> : std::true_type {};

// One operation: id, method, path template, fixed Accept (empty: none, as
// for HEAD) and the parameter rows. `prepare`, when set, runs after
// validation on the caller's record (the content-type default).
// `bodyHoldsCredentials` marks a body that may carry passwords or keys: the
// transport then follows no redirect that would resend it to another server.
template <class O, class... P>
struct OperationSpec {
    std::string_view id;
    std::string_view method;
    std::string_view path;
    std::string_view accept;
    std::tuple<P...> params;
    void (*prepare)(O&) = nullptr;
    bool bodyHoldsCredentials = false;

    // A JSON object or a whole model goes out as "application/json".
    static constexpr bool kJsonBody = (IsBodyParam<P>::value || ...) || (IsWholeBodyParam<P>::value || ...);

    // The same operation under a variant's id and Accept (its result kind
    // is chosen at the call: a stream).
    constexpr OperationSpec Variant(std::string_view variantId, std::string_view variantAccept) const {
        OperationSpec v = *this;
        v.id = variantId;
        v.accept = variantAccept;
        return v;
    }
    constexpr OperationSpec WithPrepare(void (*step)(O&)) const {
        OperationSpec v = *this;
        v.prepare = step;
        return v;
    }
    constexpr OperationSpec WithCredentialsInBody() const {
        OperationSpec v = *this;
        v.bodyHoldsCredentials = true;
        return v;
    }
};

template <class O, class... P>
constexpr OperationSpec<O, P...> Operation(std::string_view id, std::string_view method, std::string_view path,
                                           std::string_view accept, P... params) {
    return {id, method, path, accept, std::tuple<P...>{params...}, nullptr, false};
}

// --- helpers of the steps --------------------------------------------------

// "putCapacityThroughputConfigurationOptions" for PutCapacityThroughputConfigurationOptions.
template <class O>
std::string ParameterName() {
    std::string name(O::kName);
    if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
    return name;
}

template <class O>
constexpr bool DeclaresRequiredField() {
    bool any = false;
    core::ForEachField<O>([&](const auto& f) {
        if (f.rule != core::Rule::None) any = true;
        return true;
    });
    return any;
}

template <class T>
bool IsSet(const T& value) {
    if constexpr (core::detail::IsOptional<T>::value || core::detail::IsSharedPtr<T>::value)
        return static_cast<bool>(value);
    else
        return true;
}

// The text of a path or header field (std::string, optional or shared text).
template <class T>
const std::string* TextOf(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) return &value;
    else if constexpr (core::detail::IsOptional<T>::value || core::detail::IsSharedPtr<T>::value)
        return value ? &*value : nullptr;
    else
        static_assert(sizeof(T) == 0, "a path or header field holds text");
}

// The query form of a float: shortest round-trip digits, plain notation for
// decimal exponents from -4 to 5, else d.ddde±XX.
std::string FormatQueryFloat(double value);

template <class T>
void AppendQuery(core::RequestBuilder& builder, std::string_view key, const T& value) {
    using V = std::remove_cvref_t<T>;
    if constexpr (core::detail::IsOptional<V>::value || core::detail::IsSharedPtr<V>::value) {
        if (value) AppendQuery(builder, key, *value);
    } else if constexpr (std::is_same_v<V, std::string>) {
        builder.AddQuery(std::string(key), value);
    } else if constexpr (std::is_same_v<V, bool>) {
        builder.AddQuery(std::string(key), value ? "true" : "false");
    } else if constexpr (std::is_same_v<V, std::int64_t>) {
        builder.AddQuery(std::string(key), std::to_string(value));
    } else if constexpr (std::is_same_v<V, double>) {
        builder.AddQuery(std::string(key), FormatQueryFloat(value));
    } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
        std::string joined;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0) joined += ',';
            joined += value[i];
        }
        builder.AddQuery(std::string(key), std::move(joined));
    } else {
        static_assert(sizeof(V) == 0, "unsupported query field type");
    }
}

// The content-type default of the document operations: a set document
// without a content type gets "application/json" in the caller's record,
// where it stays after the call.
//   kPutDocument.WithPrepare(&DefaultContentType<&PutDocumentOptions::Document,
//                                               &PutDocumentOptions::ContentType>)
template <auto DocumentMember, auto ContentTypeMember, class O>
void DefaultContentType(O& record) {
    // Qualified: a document model also brings core::IsSet in by argument-dependent lookup.
    if (detail::IsSet(record.*DocumentMember) && !(record.*ContentTypeMember))
        record.*ContentTypeMember = "application/json";
}

platform::ErrorPtr NoBaseService();

// --- the steps, one overload per kind of parameter row -------------------

// What the rows fill while a request is put together.
struct RequestParts {
    std::map<std::string, std::string> pathValues;
    // Members of a JSON-object body, written sorted by key.
    std::vector<std::pair<std::string_view, std::function<void(platform::json::Writer&)>>> bodyMembers;
    bool jsonObjectBody = false;
};

// Path values: only path rows take part.
template <class O, class Param>
void CollectPath(const O&, const Param&, RequestParts&) {}
template <class O, class T>
void CollectPath(const O& record, const PathParam<O, T>& param, RequestParts& parts) {
    if (const std::string* text = TextOf(record.*param.member)) parts.pathValues[std::string(param.name)] = *text;
}

// Headers from fields and the query: header and query rows.
template <class O, class Param>
void ApplyField(const O&, const Param&, core::RequestBuilder&) {}
template <class O, class T>
void ApplyField(const O& record, const HeaderParam<O, T>& param, core::RequestBuilder& builder) {
    if (const std::string* text = TextOf(record.*param.member)) builder.AddHeader(std::string(param.name), *text);
}
template <class O, class T>
void ApplyField(const O& record, const QueryParam<O, T>& param, core::RequestBuilder& builder) {
    AppendQuery(builder, param.key, record.*param.member);
}

// The body: body rows. The writers refer to the record's values, which the
// caller keeps unchanged until the call returns.
template <class O, class Param>
platform::ErrorPtr ApplyBody(const O&, const Param&, core::RequestBuilder&, RequestParts&) {
    return nullptr;
}
template <class O, class T>
platform::ErrorPtr ApplyBody(const O& record, const BodyParam<O, T>& param, core::RequestBuilder&,
                             RequestParts& parts) {
    parts.jsonObjectBody = true;
    const T& value = record.*param.member;
    if (detail::IsSet(value))
        parts.bodyMembers.emplace_back(param.key, [&value](platform::json::Writer& w) { core::WriteValue(w, value); });
    return nullptr;
}
template <class O, class T>
platform::ErrorPtr ApplyBody(const O& record, const WholeBodyParam<O, T>& param, core::RequestBuilder& builder,
                             RequestParts&) {
    const T& value = record.*param.member;
    core::JsonContent content(core::JsonContent::WriteFunction(
        [&value](platform::json::Writer& w) { core::WriteValue(w, value); }));
    if (auto set = builder.SetBodyContentJSON(content); !set) return set.error();
    return nullptr;
}
template <class O, class M, class S>
platform::ErrorPtr ApplyBody(const O& record, const ContentBodyParam<O, M, S>& param, core::RequestBuilder& builder,
                             RequestParts&) {
    const M& model = record.*param.model;
    core::JsonContent json;
    if (detail::IsSet(model)) {
        json = core::JsonContent(core::JsonContent::WriteFunction(
            [&model](platform::json::Writer& w) { core::WriteValue(w, model); }));
    }
    std::any stream;
    if (const auto& body = record.*param.stream) stream = platform::http::BodyStreamPtr(body);
    if (auto set = builder.SetBodyContent("", json, core::JsonContent(), stream); !set) return set.error();
    return nullptr;
}

platform::Result<void> WriteJsonObjectBody(core::RequestBuilder& builder, RequestParts& parts);

// Missing-record test to Build: the finished HTTP request, or the error
// that ends the call with nothing sent.
template <class O, class... P>
platform::Result<platform::http::Request> BuildRequest(const core::BaseService& service,
                                                       const platform::http::ContextPtr& ctx,
                                                       const OperationSpec<O, P...>& op,
                                                       const std::shared_ptr<O>& options) {
    const std::string parameterName = ParameterName<O>();
    if constexpr (DeclaresRequiredField<O>()) {
        if (core::IsNil(options)) return core::detail::CannotBeNil(parameterName);
    }
    if (auto err = core::ValidateStruct(options, parameterName)) return err;
    if (op.prepare) op.prepare(*options);
    const O& record = *options;

    RequestParts parts;
    std::apply([&](const auto&... param) { (CollectPath(record, param, parts), ...); }, op.params);

    core::RequestBuilder builder(std::string(op.method));
    builder.WithContext(ctx ? ctx : platform::http::Context::Background());
    builder.EnableGzipCompression = service.GetEnableGzipCompression();
    if (auto resolved = builder.ResolveRequestURL(service.GetServiceURL(), op.path, &parts.pathValues); !resolved)
        return resolved.error();

    // Plain assignments in this order, so that a later one of exactly the
    // same name wins: the record's headers, the SDK headers, the fixed
    // Accept and Content-Type, the header fields.
    if (record.Headers) {
        for (const auto& [name, value] : *record.Headers) builder.AddHeader(name, value);
    }
    for (auto& [name, value] : common::GetSdkHeaders(kServiceName, kServiceVersion, op.id))
        builder.AddHeader(name, std::move(value));
    if (!op.accept.empty()) builder.AddHeader("Accept", std::string(op.accept));
    if constexpr (OperationSpec<O, P...>::kJsonBody) builder.AddHeader("Content-Type", "application/json");
    std::apply([&](const auto&... param) { (ApplyField(record, param, builder), ...); }, op.params);

    platform::ErrorPtr bodyError;
    std::apply(
        [&](const auto&... param) {
            ((bodyError = bodyError ? bodyError : ApplyBody(record, param, builder, parts)), ...);
        },
        op.params);
    if (bodyError) return bodyError;
    if (parts.jsonObjectBody) {
        if (auto written = WriteJsonObjectBody(builder, parts); !written) return written.error();
    }
    auto request = builder.Build();
    if (request) request->body_holds_credentials = op.bodyHoldsCredentials;
    return request;
}

// --- result kinds ----------------------------------------------------------
// Each gives the destination that Request fills and turns Request's outcome
// into the operation's result. The JSON kinds read the body's first value;
// what follows it is not read.

// A model decoded from the answer's object.
template <class M>
class ModelResult {
public:
    using Return = OperationResult<M>;
    explicit ModelResult(core::ModelUnmarshaller<M> decoder)
        : decoder_(decoder), json_([this](std::string body) -> platform::Result<std::any> {
              auto parsed = core::PropertyMap::ParseFirstValue(std::move(body));
              if (!parsed) return parsed.error();
              if (*parsed) raw_ = std::make_shared<core::PropertyMap>(std::move(**parsed));
              return std::any(raw_);
          }) {}
    ModelResult(const ModelResult&) = delete;

    core::ResultDestination Destination() const { return &json_; }
    Return Finish(core::RequestResult sent) {
        if (sent.error) return {nullptr, sent.response, sent.error};
        std::shared_ptr<M> model;
        if (auto err = core::UnmarshalModel(core::UnmarshalInput(raw_.get()), "", model, decoder_))
            return {nullptr, sent.response, err};
        if (sent.response) sent.response->Result = model;
        return {model, sent.response, nullptr};
    }

private:
    core::ModelUnmarshaller<M> decoder_;
    std::shared_ptr<core::PropertyMap> raw_;
    core::JsonDestination json_;
};

// A map of models, one per member of the answer's object.
template <class M>
class ModelMapResult {
public:
    using Map = std::map<std::string, M>;
    using Return = OperationResult<Map>;
    explicit ModelMapResult(core::ModelUnmarshaller<M> decoder)
        : decoder_(decoder), json_([this](std::string body) -> platform::Result<std::any> {
              auto parsed = core::PropertyMap::ParseFirstValue(std::move(body));
              if (!parsed) return parsed.error();
              if (*parsed) raw_ = std::make_shared<core::PropertyMap>(std::move(**parsed));
              return std::any(raw_);
          }) {}
    ModelMapResult(const ModelMapResult&) = delete;

    core::ResultDestination Destination() const { return &json_; }
    Return Finish(core::RequestResult sent) {
        if (sent.error) return {nullptr, sent.response, sent.error};
        if (!raw_) return {nullptr, sent.response, core::detail::InputIsNil()};
        // Entry by entry, so that a failure returns what was decoded before it.
        auto map = std::make_shared<Map>();
        for (const auto& entry : *raw_) {
            std::shared_ptr<M> model;
            if (auto err = core::detail::DecodeElement(entry.raw, raw_->anchor(), decoder_, model))
                return {map, sent.response,
                        core::detail::ShapeError("", "map[string]" + core::ModelTypeName<M>(), err)};
            map->insert_or_assign(std::string(entry.key), model ? std::move(*model) : M{});
        }
        if (sent.response) sent.response->Result = map;
        return {map, sent.response, nullptr};
    }

private:
    core::ModelUnmarshaller<M> decoder_;
    std::shared_ptr<core::PropertyMap> raw_;
    core::JsonDestination json_;
};

// A list of models, one per element of the answer's array.
template <class M>
class ModelListResult {
public:
    using List = std::vector<M>;
    using Return = OperationResult<List>;
    explicit ModelListResult(core::ModelUnmarshaller<M> decoder)
        : decoder_(decoder), json_([this](std::string body) -> platform::Result<std::any> {
              auto parsed = core::RawList::ParseFirstValue(std::move(body));
              if (!parsed) return parsed.error();
              if (*parsed) raw_ = std::make_shared<core::RawList>(std::move(**parsed));
              return std::any(raw_);
          }) {}
    ModelListResult(const ModelListResult&) = delete;

    core::ResultDestination Destination() const { return &json_; }
    Return Finish(core::RequestResult sent) {
        if (sent.error) return {nullptr, sent.response, sent.error};
        if (!raw_) return {nullptr, sent.response, core::detail::InputIsNil()};
        // Element by element, so that a failure returns those before it.
        auto list = std::make_shared<List>();
        list->reserve(raw_->size());
        for (core::RawJson raw : *raw_) {
            std::shared_ptr<M> model;
            if (auto err = core::detail::DecodeElement(raw, raw_->anchor(), decoder_, model))
                return {list, sent.response, core::detail::ShapeError("", "[]" + core::ModelTypeName<M>(), err)};
            list->push_back(model ? std::move(*model) : M{});
        }
        if (sent.response) sent.response->Result = list;
        return {list, sent.response, nullptr};
    }

private:
    core::ModelUnmarshaller<M> decoder_;
    std::shared_ptr<core::RawList> raw_;
    core::JsonDestination json_;
};

// Whether a body is the JSON null alone (blanks around it allowed).
bool IsJsonNull(std::string_view body);

// A JSON array of texts, decoded by Request itself. The list is returned
// as Request left it: none when Request never decoded a list (a failure
// status, an empty answer, the JSON null), also with an error.
class TextListResult {
public:
    using Return = OperationResult<std::vector<std::string>>;
    TextListResult()
        : texts_(std::make_shared<std::vector<std::string>>()),
          into_(core::DecodeJsonInto(*texts_)),
          json_([this](std::string body) {
              decoded_ = !IsJsonNull(body);
              return into_.Decode(std::move(body));
          }) {}
    TextListResult(const TextListResult&) = delete;

    core::ResultDestination Destination() const { return &json_; }
    Return Finish(core::RequestResult sent) {
        if (!decoded_) return {nullptr, sent.response, sent.error};
        return {texts_, sent.response, sent.error};
    }

private:
    std::shared_ptr<std::vector<std::string>> texts_;
    core::JsonDestination into_;
    core::JsonDestination json_;
    bool decoded_ = false;
};

// The answer's body, unread; the caller reads and closes it.
class StreamResult {
public:
    using Return = OperationResult<platform::http::BodyStream>;
    StreamResult() = default;
    StreamResult(const StreamResult&) = delete;

    core::ResultDestination Destination() { return &stream_; }
    Return Finish(core::RequestResult sent) {
        if (sent.error) return {nullptr, sent.response, sent.error};
        return {stream_, sent.response, nullptr};
    }

private:
    platform::http::BodyStreamPtr stream_;
};

// HEAD: the detailed response alone; the body is not read.
class NoResult {
public:
    using Return = HeadResult;
    core::ResultDestination Destination() const { return {}; }
    Return Finish(core::RequestResult sent) { return {sent.response, sent.error}; }
};

inline platform::http::ContextPtr Background() { return platform::http::Context::Background(); }

// The whole pattern for one call.
template <class Kind, class O, class... P>
typename Kind::Return Invoke(const VandrelV1& service, const platform::http::ContextPtr& ctx,
                             const OperationSpec<O, P...>& op, const std::shared_ptr<O>& options, Kind&& kind) {
    if (!service.Service) return kind.Finish({nullptr, NoBaseService()});
    auto request = BuildRequest(*service.Service, ctx, op, options);
    if (!request) return kind.Finish({nullptr, request.error()});
    return kind.Finish(service.Service->Request(request.value(), kind.Destination()));
}

// The names an operation file writes its rows with, pulled in at once by
// `using namespace detail::rows;`.
namespace rows {

using detail::Body;
using detail::ContentBody;
using detail::DefaultContentType;
using detail::Header;
using detail::Operation;
using detail::Path;
using detail::Query;
using detail::WholeBody;

// The Accept of an operation that answers JSON, and of one read without a body (HEAD).
inline constexpr const char* kJson = "application/json";
inline constexpr const char* kNoAccept = "";

}  // namespace rows

}  // namespace dbclient::vandrelv1::detail

// Defines the two methods that VANDREL_DECLARE_OPERATION declares, over an
// operation's row and the expression that makes its result kind:
//   VANDREL_DEFINE_OPERATION(OperationResult<Ok>, PutDatabase, PutDatabaseOptions, kPutDatabase,
//                            detail::ModelResult(UnmarshalOk))
#define VANDREL_DEFINE_OPERATION(Result, Name, Options, Row, ...)                                          \
    Result VandrelV1::Name(const std::shared_ptr<Options>& options) const {                                \
        return Name##WithContext(detail::Background(), options);                                           \
    }                                                                                                      \
    Result VandrelV1::Name##WithContext(platform::http::ContextPtr ctx,                                    \
                                        const std::shared_ptr<Options>& options) const {                   \
        return detail::Invoke(*this, ctx, Row, options, __VA_ARGS__);                                      \
    }
