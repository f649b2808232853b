#pragma once
// The targeted region. It has no JSON form of its own: the main
// configuration file keeps its two parts as "RegionID" and "Region".

#include <string>

namespace kit::models {

struct Region {
    std::string PelkID;
    std::string Name;

    friend bool operator==(const Region&, const Region&) = default;
};

}  // namespace kit::models
