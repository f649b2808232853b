/*
 * Forms the border of the engine: compile and search run the parser and evaluator, which throw,
 * and return a Result instead. An Expression holds its text and its compiled tree, so it can be
 * applied to many documents without parsing again.
 */
#include <exception>
#include <new>

#include "jmespath/evaluator.hpp"
#include "jmespath/failure.hpp"

namespace platform::jmespath {

Result<Expression> Expression::compile(std::string_view text) {
    try {
        std::shared_ptr<const detail::Node> root = detail::parse(text);
        return Expression(std::string(text), std::move(root));
    } catch (const detail::Failure& failure) {
        return detail::make_error(failure);
    } catch (const std::bad_alloc&) {
        return detail::make_error({ErrorKind::InvalidValue, "out of memory"});
    } catch (const std::exception& e) {
        return detail::make_error({ErrorKind::Syntax, e.what()});
    }
}

Result<nlohmann::json> Expression::search(const nlohmann::json& document) const {
    try {
        detail::Value result = detail::evaluate(*root_, detail::Value::borrow(document));
        // The result is turned into a plain JSON value inside the try, so a failure during that
        // step is also returned as an error.
        return detail::materialize(result);
    } catch (const detail::Failure& failure) {
        return detail::make_error(failure);
    } catch (const std::bad_alloc&) {
        return detail::make_error({ErrorKind::InvalidValue, "out of memory"});
    } catch (const std::exception& e) {
        return detail::make_error({ErrorKind::InvalidValue, e.what()});
    }
}

// Parses the expression on each call; keep a compiled Expression when the same one is used
// repeatedly.
Result<nlohmann::json> search(std::string_view expression, const nlohmann::json& document) {
    auto compiled = Expression::compile(expression);
    if (!compiled) return compiled.error();
    return compiled->search(document);
}

}  // namespace platform::jmespath
