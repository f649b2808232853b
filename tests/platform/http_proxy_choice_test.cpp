// The transport's choice of a proxy from the environment, without a
// transfer: which variable wins, the URL libcurl is given, a setting that
// does not read, and whether NO_PROXY may send the host past the proxy
// (which decides whose a failure is).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/proxy_choice.hpp"
#include "platform/url/url.hpp"
#include "support/scoped_env.hpp"

namespace {

using platform::http::detail::ChooseProxy;

const char* const kProxyVariables[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                       "all_proxy",  "NO_PROXY",   "no_proxy",    "REQUEST_METHOD"};

TEST(ProxyChoice, FromTheEnvironment) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> env;
        std::string target;
        std::string variable;  // empty: no proxy
        std::string url = "";
        bool fault = false;
        bool may_go_direct = false;
    };
    const std::vector<Case> cases = {
        {"none set", {}, "http://svc.test/x", ""},
        {"upper case first", {{"HTTP_PROXY", "http://up:1"}, {"http_proxy", "http://low:1"}}, "http://svc.test/x",
         "HTTP_PROXY", "http://up:1"},
        {"lower case when upper is empty", {{"HTTP_PROXY", ""}, {"http_proxy", "http://low:1"}}, "http://svc.test/x",
         "http_proxy", "http://low:1"},
        {"https by its own", {{"HTTP_PROXY", "http://plain:1"}, {"HTTPS_PROXY", "http://tls:1"}},
         "https://svc.test/x", "HTTPS_PROXY", "http://tls:1"},
        {"http never by the https one", {{"HTTPS_PROXY", "http://tls:1"}}, "http://svc.test/x", ""},
        {"ALL_PROXY last", {{"ALL_PROXY", "socks5h://all:1"}, {"HTTP_PROXY", "http://plain:1"}},
         "http://svc.test/x", "HTTP_PROXY", "http://plain:1"},
        {"ALL_PROXY alone", {{"all_proxy", "socks5h://all:1"}}, "https://svc.test/x", "all_proxy",
         "socks5h://all:1"},
        {"under CGI only the lower case", {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://header:1"}},
         "http://svc.test/x", ""},
        {"under CGI the lower case", {{"REQUEST_METHOD", "GET"}, {"http_proxy", "http://low:1"}},
         "http://svc.test/x", "http_proxy", "http://low:1"},
        {"a loopback host never", {{"HTTP_PROXY", "http://plain:1"}}, "http://127.0.0.1:8080/x", ""},
        {"no scheme", {{"HTTP_PROXY", "proxy:3128"}}, "http://svc.test/x", "HTTP_PROXY", "http://proxy:3128"},
        {"one slash", {{"HTTP_PROXY", "http:/proxy:3128"}}, "http://svc.test/x", "HTTP_PROXY",
         "http://proxy:3128"},
        {"three slashes", {{"HTTP_PROXY", "http:///proxy:3128"}}, "http://svc.test/x", "HTTP_PROXY",
         "http://proxy:3128"},
        {"four slashes stay, and do not read", {{"HTTP_PROXY", "http:////proxy:3128"}}, "http://svc.test/x",
         "HTTP_PROXY", "http:////proxy:3128", true},
        {"an unknown scheme", {{"HTTP_PROXY", "ftp://proxy:21"}}, "http://svc.test/x", "HTTP_PROXY",
         "ftp://proxy:21", true},
        {"a password decoding to a control character", {{"HTTP_PROXY", "http://u:p%0A@proxy:1"}},
         "http://svc.test/x", "HTTP_PROXY", "http://u:p%0A@proxy:1", true},
        {"NO_PROXY ends the host", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "other.test, .svc.test"}},
         "http://api.svc.test/x", "HTTP_PROXY", "http://p:1", false, true},
        {"NO_PROXY in any letter case, trailing dots aside", {{"HTTP_PROXY", "http://p:1"}, {"no_proxy", "SVC.Test."}},
         "http://svc.test./x", "HTTP_PROXY", "http://p:1", false, true},
        {"NO_PROXY '*'", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "*"}}, "http://svc.test/x", "HTTP_PROXY",
         "http://p:1", false, true},
        {"NO_PROXY for others", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "other.test,svc.example"}},
         "http://svc.test/x", "HTTP_PROXY", "http://p:1", false, false},
        {"an address may match any NO_PROXY", {{"HTTP_PROXY", "http://p:1"}, {"NO_PROXY", "other.test"}},
         "http://10.0.0.1/x", "HTTP_PROXY", "http://p:1", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::ScopedEnv env;
        for (const char* v : kProxyVariables) env.unset(v);
        for (const auto& [name, value] : c.env) env.set(name, value);
        auto target = platform::url::Parse(c.target);
        ASSERT_TRUE(target.ok());
        auto proxy = ChooseProxy(*target);
        if (c.variable.empty()) {
            EXPECT_FALSE(proxy.has_value()) << proxy->variable;
            continue;
        }
        ASSERT_TRUE(proxy.has_value());
        EXPECT_EQ(proxy->variable, c.variable);
        EXPECT_EQ(proxy->url, c.url);
        EXPECT_EQ(!proxy->fault.empty(), c.fault) << proxy->fault;
        EXPECT_EQ(proxy->may_go_direct, c.may_go_direct);
    }
}

}  // namespace
