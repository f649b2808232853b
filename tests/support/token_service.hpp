#pragma once
// A token service in the test process (over HttpServer): it answers token
// requests at "/identity/token" and "/oauth/token" the way it is told to, and
// records what it was sent.

#include <map>
#include <string>
#include <vector>

#include "support/http_server.hpp"

namespace test_support {

// What a success answer holds; an empty text leaves its key out.
struct TokenAnswer {
    std::string access_token = "new-access";
    std::string refresh_token = "new-refresh";
    std::string token_type = "Bearer";
    long long expires_in = 3600;  // 0 leaves "expires_in" out
    long long expiration = 0;     // Unix seconds; 0: now + expires_in
};

class TokenService {
public:
    using Answer = TokenAnswer;

    TokenService();

    // Base URL, "http://127.0.0.1:PORT".
    std::string url() const { return server_.url(); }
    HttpServer& server() { return server_; }

    // Success with the answer (the default: Answer{}).
    void Succeed(Answer answer = {});
    // An error answer with this status and body as it is.
    void Fail(int status, std::string body, std::string content_type = "application/json");
    // The platform service's error form: {"errorCode":..,"errorMessage":..}.
    void FailWithCode(int status, const std::string& code, const std::string& message,
                      const std::string& details = "");
    // A body that is not JSON, with this status.
    void AnswerBroken(int status, std::string body = "<html>not json</html>");
    // Never answers while the service runs.
    void Hang();

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    std::size_t request_count() const { return server_.request_count(); }

    // The fields of a url-encoded form body (a name's last value wins).
    static std::map<std::string, std::string> Form(const std::string& body);
    // All values of each name, in order.
    static std::map<std::string, std::vector<std::string>> FormValues(const std::string& body);

private:
    void answerAll(int status, std::string body, std::string content_type);

    HttpServer server_;
};

}  // namespace test_support
