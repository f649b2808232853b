#pragma once
// The process-wide logger at debug level, writing into a buffer, for as long
// as this lives. Header only: the test support library does not depend on
// the core.

#include <memory>
#include <sstream>
#include <string>

#include "core/logger.hpp"

namespace test_support {

class DebugLog {
public:
    DebugLog() : previous_(core::GetLogger()) {
        auto writer = std::make_shared<core::LineWriter>(out_);
        core::SetLogger(core::NewLogger(core::LevelDebug, writer, writer));
    }
    ~DebugLog() { core::SetLogger(previous_); }
    DebugLog(const DebugLog&) = delete;
    DebugLog& operator=(const DebugLog&) = delete;
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    std::shared_ptr<core::Logger> previous_;
};

}  // namespace test_support
