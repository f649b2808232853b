#pragma once
// JSON pieces shared by the two token-service clients.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kit/common/rest/client.hpp"
#include "platform/json/record.hpp"

namespace kit::authentication::detail {

// A signed 64-bit integer; a fraction, an exponent or a text is refused.
struct Int64Codec {
    static void write(platform::json::Writer& w, std::int64_t v) { w.integer(v); }
    static platform::ErrorPtr read(const nlohmann::json& j, std::int64_t& out,
                                   const std::string& path) {
        if (j.is_number_unsigned()) {
            if (j.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
                return platform::json::type_mismatch(path, j, "int64");
            }
        } else if (!j.is_number_integer()) {
            return platform::json::type_mismatch(path, j, "int64");
        }
        out = j.get<std::int64_t>();
        return nullptr;
    }
    static nlohmann::json to_generic(std::int64_t v) { return v; }
};

// The same, absent when the key is absent or null.
struct OptionalInt64Codec {
    static void write(platform::json::Writer& w, const std::optional<std::int64_t>& v) {
        if (v) w.integer(*v);
        else w.null_value();
    }
    static platform::ErrorPtr read(const nlohmann::json& j, std::optional<std::int64_t>& out,
                                   const std::string& path) {
        if (j.is_null()) {
            out.reset();
            return nullptr;
        }
        std::int64_t v = 0;
        if (auto err = Int64Codec::read(j, v, path)) return err;
        out = v;
        return nullptr;
    }
    static nlohmann::json to_generic(const std::optional<std::int64_t>& v) {
        return v ? nlohmann::json(*v) : nlohmann::json();
    }
};

// A point in time written as whole Unix seconds; only a JSON integer reads.
struct UnixSecondsCodec {
    using TimePoint = std::chrono::system_clock::time_point;
    static void write(platform::json::Writer& w, const TimePoint& t) {
        w.integer(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
    }
    static platform::ErrorPtr read(const nlohmann::json& j, TimePoint& out,
                                   const std::string& path) {
        std::int64_t seconds = 0;
        if (auto err = Int64Codec::read(j, seconds, path)) return err;
        out = TimePoint(std::chrono::seconds(seconds));
        return nullptr;
    }
    static nlohmann::json to_generic(const TimePoint& t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    }
};

// A REST decoder that fills `record` by its field table.
template <class R>
rest::Decoder RecordDecoder(R& record) {
    return [&record](const nlohmann::json& value) { return platform::json::read_record(value, record); };
}

// The "Basic ..." value of a client's id and secret.
std::string BasicHeader(const std::string& id, const std::string& secret);

// A success answer that is not JSON says so, with its status; other errors
// come back unchanged.
platform::ErrorPtr ExplainUndecodable(const rest::DoResult& result);

}  // namespace kit::authentication::detail
