// Test driver: jmespath-eval EXPRESSION < document.json
// Prints the result as compact JSON; on failure prints the error kind and
// text on standard error and exits with 1.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/jmespath/jmespath.hpp"

namespace jp = platform::jmespath;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: jmespath-eval EXPRESSION < document.json\n");
        return 2;
    }
    auto expression = jp::Expression::compile(argv[1]);
    if (!expression) {
        const jp::Error* e = jp::as_error(expression.error());
        std::fprintf(stderr, "%s: %s\n", std::string(jp::kind_name(e->kind())).c_str(),
                     e->message().c_str());
        return 1;
    }
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(input);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "invalid-document: %s\n", e.what());
        return 1;
    }
    auto result = expression->search(document);
    if (!result) {
        const jp::Error* e = jp::as_error(result.error());
        std::fprintf(stderr, "%s: %s\n", std::string(jp::kind_name(e->kind())).c_str(),
                     e->message().c_str());
        return 1;
    }
    std::string out = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
