/*
 * Plays an OAuth-like token endpoint for tests by loading canned answers into an HTTP server. Each
 * answer method builds a status, body and content type and registers them for both token paths
 * alike, so a client may use either one. The constructor installs a success answer, so the service
 * is usable before a test configures it. Separate static helpers decode the form bodies that
 * clients sent.
 */
#include "support/token_service.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

namespace test_support {
namespace {

const char* const kPaths[] = {"/identity/token", "/oauth/token"};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "a%2Bb+c" into "a+b c". A '%' without two hex digits after it stays as it is.
std::string formUnescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

TokenService::TokenService() { Succeed(); }

void TokenService::answerAll(int status, std::string body, std::string content_type) {
    // The body is needed once per path, so it must be copied here, not moved.
    for (const char* path : kPaths) server_.Reply("POST", path, status, body, content_type);
}

void TokenService::Succeed(Answer answer) {
    nlohmann::json body = nlohmann::json::object();
    if (!answer.access_token.empty()) body["access_token"] = answer.access_token;
    if (!answer.refresh_token.empty()) body["refresh_token"] = answer.refresh_token;
    if (!answer.token_type.empty()) body["token_type"] = answer.token_type;
    if (answer.expires_in != 0) body["expires_in"] = answer.expires_in;
    long long expiration = answer.expiration;
    if (expiration == 0) {
        // Computed when the answer is set, not per request: with expires_in 3600 set at second
        // 1000, later replies keep saying 4600. A negative expires_in gives a time already past.
        expiration = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count() +
                     answer.expires_in;
    }
    body["expiration"] = expiration;
    body["scope"] = "openid";
    answerAll(200, body.dump(), "application/json");
}

void TokenService::Fail(int status, std::string body, std::string content_type) {
    answerAll(status, std::move(body), std::move(content_type));
}

void TokenService::FailWithCode(int status, const std::string& code, const std::string& message,
                                const std::string& details) {
    nlohmann::json body = {{"errorCode", code}, {"errorMessage", message}};
    if (!details.empty()) body["errorDetails"] = details;
    answerAll(status, body.dump(), "application/json");
}

void TokenService::AnswerBroken(int status, std::string body) {
    answerAll(status, std::move(body), "text/html");
}

void TokenService::Hang() {
    for (const char* path : kPaths) server_.Hang("POST", path);
}

std::map<std::string, std::vector<std::string>> TokenService::FormValues(const std::string& body) {
    std::map<std::string, std::vector<std::string>> out;
    std::size_t pos = 0;
    // The last pair sets pos to size + 1, which ends the loop: "a=1&b" goes 0, 4, 6. A trailing
    // '&' still yields one pair with an empty name, while an empty body yields none.
    while (pos <= body.size() && !body.empty()) {
        auto amp = body.find('&', pos);
        if (amp == std::string::npos) amp = body.size();
        const std::string pair = body.substr(pos, amp - pos);
        const auto eq = pair.find('=');
        // Splitting comes before unescaping, so an encoded '&' or '=' stays inside its value. Only
        // the first '=' splits, and a name without one gets an empty value.
        out[formUnescape(pair.substr(0, eq))].push_back(
            eq == std::string::npos ? "" : formUnescape(pair.substr(eq + 1)));
        pos = amp + 1;
    }
    return out;
}

std::map<std::string, std::string> TokenService::Form(const std::string& body) {
    std::map<std::string, std::string> out;
    // back() is valid because FormValues adds a name only together with a value.
    for (auto& [name, values] : FormValues(body)) out[name] = values.back();
    return out;
}

}  // namespace test_support
