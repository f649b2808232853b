// The text rules put together, and a dump's head and body each masked by
// its own: a head by the text rules, a body first as JSON values
// (json_values.cpp), then by the text rules, multipart parts up to the
// boundary the head declares.
#include "platform/secrets/masks.hpp"
#include "secrets/rules.hpp"

namespace platform::secrets {

namespace {

std::string MaskText(std::string_view text, std::string_view boundary) {
    using namespace detail;
    return MaskMultipartFields(MaskFormFields(MaskUrls(MaskJsonProperties(MaskHeaderLines(text)))), boundary);
}

}  // namespace

std::string MaskText(std::string_view text) { return MaskText(text, {}); }

std::string MaskDump(std::string_view head, std::string_view body) {
    return MaskText(head) + MaskText(detail::MaskJsonValues(body), detail::DeclaredBoundary(head));
}

}  // namespace platform::secrets
