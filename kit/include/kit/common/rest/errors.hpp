#pragma once
// Errors of the kit's REST client.

#include <string>

#include "platform/result.hpp"

namespace kit::rest {

// An answer outside 200..299, with the whole body as received.
class ErrorResponse : public platform::Error {
public:
    ErrorResponse(int statusCode, std::string message);

    int StatusCode;
    std::string Message;
};

// A success answer whose body holds no JSON value at all.
class EmptyResponseBodyError : public platform::Error {
public:
    EmptyResponseBodyError();
};

// The one shared instance; compare with IsEmptyResponseBody.
const platform::ErrorPtr& ErrEmptyResponseBody();
bool IsEmptyResponseBody(const platform::ErrorPtr& error);

}  // namespace kit::rest
