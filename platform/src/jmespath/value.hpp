#pragma once
// A value during evaluation. Most results are parts of the document, so a
// value usually just points into it; lists built by projections hold such
// values instead of copies. Only the final result is turned into JSON.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform::jmespath::detail {

using Json = nlohmann::json;

// Shared constants that results can point at without allocating.
const Json& null_json();
const Json& bool_json(bool value);

class Value {
public:
    Value() : json_(std::shared_ptr<const Json>(), &null_json()) {}

    // Points at a value that outlives the evaluation (document, literal).
    static Value borrow(const Json& json) {
        Value v;
        v.json_ = std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &json);
        return v;
    }
    static Value own(Json json) {
        Value v;
        v.json_ = std::make_shared<const Json>(std::move(json));
        return v;
    }
    static Value boolean(bool value) { return borrow(bool_json(value)); }
    static Value list(std::vector<Value> items) {
        Value v;
        v.list_ = std::make_shared<const std::vector<Value>>(std::move(items));
        return v;
    }

    bool is_list() const { return list_ != nullptr; }
    // The JSON value behind a value that is not a list.
    const Json& json() const { return *json_; }
    const std::vector<Value>& items() const { return *list_; }

    Json::value_t type() const { return list_ ? Json::value_t::array : json_->type(); }
    bool is_null() const { return !list_ && json_->is_null(); }
    bool is_array() const { return list_ || json_->is_array(); }
    bool is_object() const { return !list_ && json_->is_object(); }
    bool is_string() const { return !list_ && json_->is_string(); }
    bool is_number() const { return !list_ && json_->is_number(); }

    // Array access; only for values where is_array() holds.
    std::size_t size() const { return list_ ? list_->size() : json_->size(); }
    Value at(std::size_t i) const {
        if (list_) return (*list_)[i];
        return child((*json_)[i]);
    }
    // A member or element of this value's JSON, kept alive with it.
    Value child(const Json& part) const {
        Value v;
        v.json_ = std::shared_ptr<const Json>(json_, &part);
        return v;
    }
    // The member `name` of an object, null for anything else.
    Value field(const std::string& name) const {
        if (list_ || !json_->is_object()) return Value();
        const auto& object = json_->get_ref<const Json::object_t&>();
        auto it = object.find(name);
        if (it == object.end()) return Value();
        return child(it->second);
    }

    template <class F>
    void for_each(F&& f) const {
        if (list_) {
            for (const Value& item : *list_) f(item);
        } else if (json_->is_array()) {
            for (const Json& item : json_->get_ref<const Json::array_t&>()) f(child(item));
        }
    }

private:
    std::shared_ptr<const Json> json_;
    std::shared_ptr<const std::vector<Value>> list_;
};

// JMESPath truthiness: false, null and empty strings, arrays and objects are false.
bool truthy(const Value& value);

// Deep equality with numbers compared by value; fails beyond the depth limit.
bool equal(const Value& a, const Value& b);

// <0, 0, >0 for two numbers, exact for integers.
int compare_numbers(const Json& a, const Json& b);

double number_of(const Json& number);

// True when no part of the JSON nests deeper than the document limit.
bool within_depth_limit(const Json& json);

// A JSON copy of the value; fails when it nests deeper than the limit.
Json materialize(const Value& value);

// Compact JSON text: keys sorted, integral numbers without a fraction,
// other numbers in their shortest form.
std::string to_json_text(const Value& value);

// "number", "string", "boolean", "array", "object" or "null".
const char* type_name(const Value& value);

}  // namespace platform::jmespath::detail
