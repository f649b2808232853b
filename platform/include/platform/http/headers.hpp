#pragma once
// Header lists that keep the order and spelling they were given in and are
// looked up without regard to letter case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct HeaderField {
    std::string name;
    std::string value;
};

class Headers {
public:
    using const_iterator = std::vector<HeaderField>::const_iterator;

    Headers() = default;
    Headers(std::initializer_list<HeaderField> fields) : fields_(fields) {}

    // Appends one more field (a second value of a name is a second field).
    void Add(std::string name, std::string value);
    // Removes every field of the name (any case), then appends one.
    void Set(std::string name, std::string value);
    void Remove(std::string_view name);
    // Extends the value of the last field (an old-style continuation line).
    void AppendToLastValue(std::string_view more);
    bool Has(std::string_view name) const;
    // The first value of the name, any case.
    std::optional<std::string> Get(std::string_view name) const;
    std::vector<std::string> Values(std::string_view name) const;
    // The elements of a comma-separated list header over every field of the
    // name, in order, trimmed of blanks; empty elements are left out.
    std::vector<std::string> ListValues(std::string_view name) const;

    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }
    const_iterator begin() const { return fields_.begin(); }
    const_iterator end() const { return fields_.end(); }
    const std::vector<HeaderField>& fields() const { return fields_; }

private:
    std::vector<HeaderField> fields_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// "content-type" -> "Content-Type": first letter and each letter after "-"
// upper case, the rest lower case. Names with a blank or other non-token
// character are returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

}  // namespace platform::http
