#pragma once
// Raw answer bodies for the tests: gzip, and JSON nested to the reader's
// depth limit and far beyond it.

#include <cstddef>
#include <string>
#include <vector>

namespace test_support {

enum class Nest { Arrays, Objects };
enum class NestPlace { Top, Member };

// `depth` levels of one kind of container.
std::string Nesting(std::size_t depth, Nest kind);

// A body nested `depth` levels in all, counted from its top: the nesting
// itself, or one member ("x") of the object that `members` opens
// (`{"a":1,`), nested the rest of the way.
std::string NestedBody(std::size_t depth, Nest kind, NestPlace place, const std::string& members);

std::string Gzip(const std::string& plain);

// A whole HTTP answer as its bytes go out: JSON, closed after it, gzip on request.
std::string JsonAnswer(int status, const std::string& body, bool gzip);

struct DepthCase {
    std::size_t depth;
    Nest kind;
    NestPlace place;
    bool gzip;
};

// At the limit, one level past it, and far past it; each kind, place and coding.
std::vector<DepthCase> DepthCases();

std::string Describe(const DepthCase& c);

}  // namespace test_support
