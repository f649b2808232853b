#pragma once
// JSON pieces shared by the two token-service clients.

#include <string>

#include <nlohmann/json.hpp>

#include "kit/common/rest/client.hpp"
#include "kit/common/types/unix_time.hpp"
#include "platform/json/record.hpp"
#include "platform/time/unix_seconds.hpp"

namespace kit::authentication::detail {

// A point in time read from whole Unix seconds, as UnixTime reads them.
struct UnixSecondsCodec {
    using Inner = platform::json::Codec<kit::types::UnixTime>;
    static void write(platform::json::Writer& w, const platform::time::Seconds& t) {
        Inner::write(w, kit::types::UnixTime(t));
    }
    static platform::ErrorPtr read(const nlohmann::json& j, platform::time::Seconds& out,
                                   const std::string& path) {
        kit::types::UnixTime time;
        if (auto err = Inner::read(j, time, path)) return err;
        out = time.Time();
        return nullptr;
    }
    static nlohmann::json to_generic(const platform::time::Seconds& t) {
        return Inner::to_generic(kit::types::UnixTime(t));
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
