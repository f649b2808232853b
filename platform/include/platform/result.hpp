#pragma once
// A returned failure or value: the libraries never let exceptions cross
// their boundaries, they hand back one of these instead.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// Base of every error the libraries return. Families derive from it to carry
// more (a status code, a response); `message()` is always the full text.
class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    virtual ~Error() = default;
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

using ErrorPtr = std::shared_ptr<const Error>;

inline ErrorPtr make_error(std::string message) {
    return std::make_shared<const Error>(std::move(message));
}

// Either a value or an error. `Result<void>` carries only the error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(ErrorPtr error) : state_(std::move(error)) {}
    // Typed errors (std::make_shared<const SomeError>(...)) convert directly.
    template <class E>
        requires(std::is_base_of_v<Error, E> && !std::is_same_v<E, const Error>)
    Result(std::shared_ptr<E> error) : state_(ErrorPtr(std::move(error))) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const ErrorPtr& error() const { return std::get<1>(state_); }

private:
    std::variant<T, ErrorPtr> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(ErrorPtr error) : error_(std::move(error)) {}
    template <class E>
        requires(std::is_base_of_v<Error, E> && !std::is_same_v<E, const Error>)
    Result(std::shared_ptr<E> error) : error_(ErrorPtr(std::move(error))) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const ErrorPtr& error() const { return error_; }

private:
    ErrorPtr error_;
};

}  // namespace platform
