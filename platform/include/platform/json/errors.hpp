#pragma once
// The error families of the JSON layer.

#include <cstddef>
#include <string>

#include "platform/result.hpp"

namespace platform::json {

// Text that is not JSON; `offset()` is the byte at which the reader gave up.
class ParseError : public Error {
public:
    ParseError(std::string message, std::size_t offset)
        : Error(std::move(message)), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// A JSON value that does not fit the record field it is read into.
// `field()` is the dotted path of the field ("Account.GUID", "Repos[2].Name").
class FieldError : public Error {
public:
    FieldError(std::string message, std::string field)
        : Error(std::move(message)), field_(std::move(field)) {}
    const std::string& field() const { return field_; }

private:
    std::string field_;
};

// A value that has no JSON form (NaN, infinities, invalid raw text).
class WriteError : public Error {
public:
    using Error::Error;
};

}  // namespace platform::json
