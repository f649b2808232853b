// A stand-in for the database service's account endpoints: believable state,
// authentication checks, gzip request bodies and scripted failures. It listens
// on 127.0.0.1 only.
//
//   vandrel-standin [--port P] [--auth none|basic:USER:PASS|bearer:TOKEN]
//
// Port 0 picks a free port. The first line on standard output is
// "listening on 127.0.0.1:PORT" once requests are accepted. The server ends
// by itself when the process that started it is gone, so that a test or a
// demo that dies leaves nothing running.
//
// Control endpoints (not part of the service):
//   POST /_standin/fail      {"status":503,"count":2,"body":"...","content_type":"text/plain",
//                             "retry_after":"1","delay_ms":0}  fails the next `count` requests
//   GET  /_standin/requests  the API requests received so far (method, path, headers, body)
//   POST /_standin/stop      ends the server (with a body, even an empty one: curl -d "")

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using nlohmann::json;

// One scripted order, spent request by request. A `count` of 0, the starting value, means nothing
// is due; a `status` of 0 makes the request slow by `delay_ms` but otherwise lets it through.
struct Failure {
    int status = 0;
    int count = 0;
    std::string body;
    std::string content_type = "application/json";
    std::string retry_after;
    int delay_ms = 0;
};

// Shared by the handlers, which the library runs on several threads, so the other members are
// touched only with `mutex` held. The mutex is not recursive: handlers call guard() first and lock
// after it, because intercept() takes the same lock and would otherwise deadlock.
struct State {
    std::mutex mutex;
    std::int64_t current_blocks = 1;
    std::int64_t target_blocks = 1;
    bool target_pending = false;
    // Counts capacity reads while a target is pending; the second one completes the change.
    int reads_since_update = 0;
    json event_types = json::array({"management"});
    json requests = json::array();
    Failure failure;
};

// Rates scale linearly with the blocks: 2 blocks give query 10, read 200 and write 100.
json throughput_of(std::int64_t blocks) {
    return {{"blocks", blocks}, {"query", blocks * 5}, {"read", blocks * 100}, {"write", blocks * 50}};
}

// The caller holds the mutex. "target" is present only while a change is pending, so a client can
// tell from its absence that the change is complete.
json capacity_of(State& s) {
    json answer = {{"current", {{"throughput", throughput_of(s.current_blocks)}}}};
    if (s.target_pending) answer["target"] = {{"throughput", throughput_of(s.target_blocks)}};
    return answer;
}

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& error, const std::string& reason) {
    send_json(res, status, {{"error", error}, {"reason", reason}});
}

// Decodes the standard alphabet and stops at the first character outside it, which is how "="
// padding ends the text. For "TWE=", T and W give 19 * 64 + 22 = 1238, whose upper bits (1238 >> 4
// = 77) are "M"; E then completes "a", and "=" ends the loop.
std::string base64_decode(const std::string& in) {
    static const std::string chars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // `bits` is the number of bits not yet written out, less 8, so a value of 0 or more means that
    // a whole byte is ready and also tells how far to shift for it.
    int val = 0, bits = -8;
    for (unsigned char c : in) {
        auto pos = chars.find(static_cast<char>(c));
        if (pos == std::string::npos) break;
        val = (val << 6) + static_cast<int>(pos);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((val >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

class Standin {
public:
    explicit Standin(std::string auth) : auth_(std::move(auth)) {}

    // The configured text after its prefix is compared whole: "basic:" against the decoded
    // USER:PASS, "bearer:" against the token as sent. Scheme words must match in letter case. A
    // setting of any other form refuses every request instead of letting it in.
    bool authorized(const httplib::Request& req) const {
        if (auth_.empty() || auth_ == "none") return true;
        auto header = req.get_header_value("Authorization");
        if (auth_.rfind("basic:", 0) == 0) {
            if (header.rfind("Basic ", 0) != 0) return false;
            return base64_decode(header.substr(6)) == auth_.substr(6);
        }
        if (auth_.rfind("bearer:", 0) == 0) return header == "Bearer " + auth_.substr(7);
        return false;
    }

    // Records the request and answers with a scripted failure when one is due.
    bool intercept(const httplib::Request& req, httplib::Response& res) {
        // A copy is taken under the lock and used after it is released, so a long delay holds up
        // only its own request and not the other handlers.
        Failure f;
        {
            std::lock_guard lock(state_.mutex);
            // Headers are kept as a list of pairs, not as an object, because a name may occur more
            // than once.
            json headers = json::array();
            for (const auto& [name, value] : req.headers) headers.push_back({name, value});
            // Recording comes before the failure and the credentials check, so requests that end
            // in a scripted error or a 401 are listed as well.
            state_.requests.push_back({{"method", req.method}, {"path", req.path},
                                       {"headers", headers}, {"body", req.body}});
            if (state_.failure.count <= 0) return false;
            // With a count of 2, two requests take the failure and bring it to 0; the third
            // returns above and is answered normally.
            --state_.failure.count;
            f = state_.failure;
        }
        if (f.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delay_ms));
        if (f.status == 0) return false;  // a slow answer, otherwise normal
        res.status = f.status;
        if (!f.retry_after.empty()) res.set_header("Retry-After", f.retry_after);
        res.set_content(f.body, f.content_type);
        return true;
    }

    // Service paths go through guard(); the control paths do not, so they need no credentials, use
    // up no scripted failure and stay out of the recorded requests. The handlers keep `this`, so
    // the object must exist for as long as the server answers.
    void route(httplib::Server& server) {
        const std::string capacity = "/_api/v2/user/capacity/throughput";
        const std::string current = "/_api/v2/user/current/throughput";
        const std::string events = "/_api/v2/user/auvex/events";

        server.Get(capacity, [this](const auto& req, auto& res) {
            if (!guard(req, res)) return;
            std::lock_guard lock(state_.mutex);
            // The answer is built before the read is counted. After a change from 1 to 5 blocks,
            // the first and second reads still show current 1 with target 5, and the third shows
            // current 5 and no target.
            send_json(res, 200, capacity_of(state_));
            // The provisioned capacity reaches its target a little after the update.
            if (state_.target_pending && ++state_.reads_since_update >= 2) {
                state_.current_blocks = state_.target_blocks;
                state_.target_pending = false;
            }
        });
        server.Put(capacity, [this](const auto& req, auto& res) {
            if (!guard(req, res)) return;
            // With exceptions turned off, text that is not JSON gives a discarded value, which is
            // no object and so ends in the 400 below.
            json body = json::parse(req.body, nullptr, false);
            // The order matters: the type and the member are checked before the value is looked
            // at. A number written as 5.0 counts as floating point and is refused.
            if (!body.is_object() || !body.contains("blocks") || !body["blocks"].is_number_integer()) {
                return send_error(res, 400, "bad_request", "Request body must hold an integer \"blocks\".");
            }
            auto blocks = body["blocks"].get<std::int64_t>();
            if (blocks < 1 || blocks > 100) {
                return send_error(res, 400, "bad_request", "blocks must be between 1 and 100.");
            }
            std::lock_guard lock(state_.mutex);
            state_.target_blocks = blocks;
            // Asking for the size already in place leaves nothing pending, and also drops an
            // earlier target that was not yet reached.
            state_.target_pending = blocks != state_.current_blocks;
            // A new update starts the wait again, even when another was half done.
            state_.reads_since_update = 0;
            send_json(res, 202, capacity_of(state_));
        });
        server.Get(current, [this](const auto& req, auto& res) {
            if (!guard(req, res)) return;
            std::lock_guard lock(state_.mutex);
            // Usage is a fixed share of what is provisioned, in whole numbers: 1 block gives query
            // 5 / 3 = 1, read 100 / 4 = 25 and write 50 / 5 = 10.
            auto t = throughput_of(state_.current_blocks);
            send_json(res, 200, {{"throughput", {{"query", t["query"].get<int>() / 3},
                                                 {"read", t["read"].get<int>() / 4},
                                                 {"write", t["write"].get<int>() / 5}}}});
        });
        server.Get(events, [this](const auto& req, auto& res) {
            if (!guard(req, res)) return;
            std::lock_guard lock(state_.mutex);
            send_json(res, 200, {{"types", state_.event_types}});
        });
        server.Post(events, [this](const auto& req, auto& res) {
            if (!guard(req, res)) return;
            json body = json::parse(req.body, nullptr, false);
            if (!body.is_object() || !body.contains("types") || !body["types"].is_array()) {
                return send_error(res, 400, "bad_request", "Request body must hold a list \"types\".");
            }
            // The whole list is checked before anything is stored, so one bad entry leaves the
            // earlier types in place. An empty list passes.
            for (const auto& t : body["types"]) {
                if (!t.is_string() || (t != "management" && t != "data")) {
                    return send_error(res, 400, "bad_request",
                                      "Invalid event type " + t.dump() + ": use management or data.");
                }
            }
            std::lock_guard lock(state_.mutex);
            state_.event_types = body["types"];
            send_json(res, 200, {{"ok", true}});
        });

        server.Post("/_standin/fail", [this](const auto& req, auto& res) {
            json body = json::parse(req.body, nullptr, false);
            if (!body.is_object()) return send_error(res, 400, "bad_request", "not a JSON object");
            Failure f;
            // Members left out take defaults: no status means a delay only, and no count means one
            // request.
            f.status = body.value("status", 0);
            f.count = body.value("count", 1);
            f.body = body.value("body", std::string());
            f.content_type = body.value("content_type", std::string("application/json"));
            f.retry_after = body.value("retry_after", std::string());
            f.delay_ms = body.value("delay_ms", 0);
            std::lock_guard lock(state_.mutex);
            // Replaces the earlier order whole, including what was left of its count, so an order
            // with count 0 cancels it.
            state_.failure = f;
            send_json(res, 200, {{"ok", true}});
        });
        server.Get("/_standin/requests", [this](const auto&, auto& res) {
            std::lock_guard lock(state_.mutex);
            send_json(res, 200, state_.requests);
        });
        server.Post("/_standin/stop", [](const auto&, auto& res) {
            send_json(res, 200, {{"ok", true}});
            // Leave once the answer is out; there is no state worth keeping.
            std::thread([] {
                // The pause gives this handler time to return and the library time to send the
                // answer before the process ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                std::_Exit(0);
            }).detach();
        });
    }

private:
    // False means that the answer is already written and the handler must return at once. Scripted
    // failures go before the credentials check, so they also reach a client with a wrong password.
    bool guard(const httplib::Request& req, httplib::Response& res) {
        if (intercept(req, res)) return false;
        if (!authorized(req)) {
            send_error(res, 401, "unauthorized", "Name or password is incorrect.");
            return false;
        }
        return true;
    }

    std::string auth_;
    State state_;
};

}  // namespace

// The order is bind, announce, then serve: the port must be known before it can be printed, and
// the line must be out before the blocking listen call.
int main(int argc, char** argv) {
    int port = 5984;
    std::string auth = "none";
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--auth" && i + 1 < argc) {
            auth = argv[++i];
        } else {
            // An option that lacks its value ends here too, since both branches above ask for a
            // following word.
            std::cerr << "usage: vandrel-standin [--port P] [--auth none|basic:USER:PASS|bearer:TOKEN]\n";
            return 2;
        }
    }

    httplib::Server server;
    // Address reuse only: with the library's default port sharing, a second
    // server would quietly share a port that is taken.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof(yes));
    });
    Standin standin(auth);
    standin.route(server);

    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    // Catches both ways of binding: a failed search for a free port gives a negative number, and
    // the fixed port is set to -1 above.
    if (port <= 0) {
        std::cerr << "vandrel-standin: cannot listen on 127.0.0.1\n";
        return 1;
    }
    // Once the starting process is gone, this one gets another parent, so a changed parent id is
    // the sign to leave; it is noticed within about 200 ms.
    const pid_t parent = getppid();
    std::thread([parent] {
        while (getppid() == parent) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::_Exit(0);
    }).detach();

    // The flush of std::endl matters: output to a pipe is buffered, and StandinProcess blocks
    // until it has read this line.
    std::cout << "listening on 127.0.0.1:" << port << std::endl;
    return server.listen_after_bind() ? 0 : 1;
}
