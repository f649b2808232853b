#pragma once
// Sets the colour decision for one scope through the colour variable, and
// takes the decision again when the scope ends.

#include <optional>

#include "kit/ostrel/terminal/color.hpp"
#include "support/scoped_env.hpp"

namespace kit_terminal_test {

class ColourSwitch {
public:
    explicit ColourSwitch(bool on) {
        env_.emplace();
        env_->set("ZIZIROZIRI_RIVER", on ? "true" : "false").unset("OSTREL_COLOR");
        kit::terminal::InitColorSupport();
    }
    ~ColourSwitch() {
        env_.reset();
        kit::terminal::InitColorSupport();
    }
    ColourSwitch(const ColourSwitch&) = delete;
    ColourSwitch& operator=(const ColourSwitch&) = delete;

private:
    std::optional<test_support::ScopedEnv> env_;
};

}  // namespace kit_terminal_test
