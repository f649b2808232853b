/*
 * Holds the errors of a server's answer: one with status and body, and one shared object for an
 * empty body, which is recognised by type, so a null pointer gives false.
 */
#include "kit/common/rest/errors.hpp"

#include <memory>

namespace kit::rest {

// The base text copies `message` before the last initialiser moves it.
ErrorResponse::ErrorResponse(int statusCode, std::string message)
    : platform::Error("Error response from server. Status code: " + std::to_string(statusCode) +
                      "; message: " + message),
      StatusCode(statusCode),
      Message(std::move(message)) {}

EmptyResponseBodyError::EmptyResponseBodyError() : platform::Error("empty response body") {}

const platform::ErrorPtr& ErrEmptyResponseBody() {
    static const platform::ErrorPtr instance = std::make_shared<const EmptyResponseBodyError>();
    return instance;
}

bool IsEmptyResponseBody(const platform::ErrorPtr& error) {
    return dynamic_cast<const EmptyResponseBodyError*>(error.get()) != nullptr;
}

}  // namespace kit::rest
