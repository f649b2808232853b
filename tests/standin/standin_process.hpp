#pragma once
// The stand-in database service as a child process of a test: started on a
// free port, told what to do through its control endpoints, stopped (and
// reaped) when the object goes.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace standin {

// Where the build puts the stand-in and the plug-in.
inline std::string StandinPath() { return std::string(VANDREL_BINARY_DIR) + "/tests/vandrel-standin"; }
inline std::string PluginPath() { return std::string(VANDREL_BINARY_DIR) + "/main/vandrel"; }

class StandinProcess {
public:
    // `auth`: "none", "basic:USER:PASS" or "bearer:TOKEN".
    explicit StandinProcess(const std::string& auth = "none") {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> words{StandinPath(), "--port", "0", "--auth", auth};
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start " + words[0]);
        }
        // The first line names the port; the pipe stays open so that later
        // output cannot block the server.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        out_fd_ = out[0];
        const std::string prefix = "listening on 127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) {
            stop();
            throw std::runtime_error("the stand-in did not start: " + line);
        }
        port_ = std::stoi(line.substr(prefix.size()));
    }
    ~StandinProcess() { stop(); }
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The next `count` API requests fail with this status and body.
    void Fail(int status, int count, const std::string& body, const std::string& contentType = "application/json",
              const std::string& retryAfter = "") {
        nlohmann::json order = {{"status", status}, {"count", count}, {"body", body},
                                {"content_type", contentType}, {"retry_after", retryAfter}};
        auto res = client().Post("/_standin/fail", order.dump(), "application/json");
        if (!res || res->status != 200) throw std::runtime_error("the stand-in refused the failure order");
    }

    // The API requests received so far: method, path, headers ([name, value]
    // pairs) and the body after gzip decoding.
    nlohmann::json Requests() {
        auto res = client().Get("/_standin/requests");
        if (!res || res->status != 200) throw std::runtime_error("the stand-in did not list its requests");
        return nlohmann::json::parse(res->body);
    }

private:
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(5);
        c.set_read_timeout(10);
        return c;
    }

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (out_fd_ >= 0) ::close(out_fd_);
        out_fd_ = -1;
    }

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int port_ = 0;
};

// The first value of a header (any letter case) in one recorded request.
inline std::string HeaderOf(const nlohmann::json& request, const std::string& name) {
    auto lower = [](std::string s) {
        for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    for (const auto& pair : request.at("headers")) {
        if (lower(pair.at(0).get<std::string>()) == lower(name)) return pair.at(1).get<std::string>();
    }
    return {};
}

}  // namespace standin
