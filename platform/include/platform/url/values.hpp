#pragma once
// Query and form values (several per name) and the escapes of URLs.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::url {

// Keys kept in ascending byte order; each key's values in the order added.
class Values {
public:
    void Add(const std::string& key, std::string value);
    void Set(const std::string& key, std::string value);
    void Del(const std::string& key);
    bool Has(const std::string& key) const;
    // The first value, or "".
    std::string Get(const std::string& key) const;
    const std::vector<std::string>* All(const std::string& key) const;
    bool empty() const { return map_.empty(); }
    const std::map<std::string, std::vector<std::string>>& map() const { return map_; }

    // "a=1&a=2&b=x+y": keys ascending, QueryEscape on names and values.
    std::string Encode() const;

private:
    std::map<std::string, std::vector<std::string>> map_;
};

// Parses "a=1&b=2"; the first malformed escape is reported after every
// well-formed pair has been kept (pairs with ";" are refused).
Result<Values> ParseQuery(std::string_view query);

// Form/query component: blank as "+", everything but letters, digits and
// "-._~" as %XX (upper-case hex).
std::string QueryEscape(std::string_view s);
Result<std::string> QueryUnescape(std::string_view s);  // "+" is a blank
// One path segment: letters, digits, "-._~$&+:=@" kept, the rest as %XX.
std::string PathEscape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);   // "+" stays "+"

}  // namespace platform::url
