#pragma once
// A caller's request body that goes wrong where a test says: bytes in memory
// that say they can start again, whose CanRewind, Read or Rewind fails with
// an error, throws a std::exception or throws something else.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/http/body.hpp"

namespace test_support {

enum class StreamFault {
    None,
    Fails,      // an error value "<call> failed"; CanRewind, which returns none, then works
    Throws,     // a std::runtime_error "<call> threw"
    ThrowsInt,  // throw 42
};

struct StreamScript {
    StreamFault canRewind = StreamFault::None;
    StreamFault read = StreamFault::None;  // at the read that starts in the middle of the bytes
    StreamFault rewind = StreamFault::None;
    bool once = false;         // each fault strikes once, then the call works
    bool knownLength = false;  // else no Length, and the body goes out chunked
};

// The text an error of `fault` at `call` carries once it is a failure value.
inline std::string FaultText(StreamFault fault, const std::string& call) {
    switch (fault) {
        case StreamFault::Fails: return call + " failed";
        case StreamFault::Throws: return call + " threw";
        case StreamFault::ThrowsInt: return "an exception that is no std::exception";
        case StreamFault::None: break;
    }
    return "";
}

class FaultyStream : public platform::http::BodyStream {
public:
    FaultyStream(std::string data, StreamScript script) : data_(std::move(data)), script_(script) {}

    // No read crosses the middle, so that one always starts there.
    platform::Result<std::size_t> Read(char* buffer, std::size_t size) override {
        const std::size_t middle = data_.size() / 2;
        if (pos_ == middle && pos_ < data_.size()) {
            if (auto failed = Strike(script_.read, readStruck_, "Read")) return failed;
        }
        const std::size_t stop = pos_ < middle ? middle : data_.size();
        const std::size_t n = std::min(size, stop - pos_);
        std::memcpy(buffer, data_.data() + pos_, n);
        pos_ += n;
        return n;
    }
    bool CanRewind() const override {
        (void)Strike(script_.canRewind, canRewindStruck_, "CanRewind");
        return true;
    }
    platform::Result<void> Rewind() override {
        if (auto failed = Strike(script_.rewind, rewindStruck_, "Rewind")) return failed;
        pos_ = 0;
        return {};
    }
    std::optional<std::int64_t> Length() const override {
        if (!script_.knownLength) return std::nullopt;
        return static_cast<std::int64_t>(data_.size());
    }

private:
    // Throws, or gives the failure to return; null when the call works.
    platform::ErrorPtr Strike(StreamFault fault, bool& struck, const char* call) const {
        if (fault == StreamFault::None || (script_.once && struck)) return nullptr;
        struck = true;
        if (fault == StreamFault::Throws) throw std::runtime_error(FaultText(fault, call));
        if (fault == StreamFault::ThrowsInt) throw 42;
        return platform::make_error(FaultText(fault, call));
    }

    std::string data_;
    StreamScript script_;
    std::size_t pos_ = 0;
    mutable bool canRewindStruck_ = false;
    bool readStruck_ = false;
    bool rewindStruck_ = false;
};

// `size` printable bytes whose pattern repeats only every 251 bytes, so that
// a lost, doubled or moved piece of a body shows.
inline std::string PatternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('!' + i % 251 % 94);
    return bytes;
}

}  // namespace test_support
