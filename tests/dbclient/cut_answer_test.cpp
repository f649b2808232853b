// An answer whose head came and whose body was then cut off (a reset, a
// close, half a chunk) is that answer: its status decides. Where the retry
// policy stops on it, or retries are off, the database client hands back
// that status with the body-reading error, and the request goes out once,
// whatever its method; a status the policy retries (429, 500 and above but
// 501) is tried again as a whole one is, on another connection, until the
// retries are spent.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/base_service.hpp"
#include "core/retry_policy.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/cut_answers.hpp"
#include "support/keep_alive_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using namespace std::chrono_literals;
using core::JsonValue;
using test_support::BodyCut;
using test_support::CutStatus;
using test_support::kCutStatuses;
using test_support::KeepAliveServer;

// Twenty bytes of a longer body, however it is framed.
const std::vector<BodyCut> kCuts = test_support::BodyCuts("{\"ok\":true,\"id\":\"p-");

struct Call {
    const char* method;
    int status;  // of its whole answer
    OperationResult<void> (*send)(VandrelV1&);
};

template <class T>
OperationResult<void> Erased(OperationResult<T> r) {
    return {nullptr, r.response, r.err};
}

std::shared_ptr<Document> Payment() {
    auto doc = std::make_shared<Document>();
    doc->SetProperty("amount", JsonValue(100));
    return doc;
}

const std::vector<Call> kCalls = {
    {"PUT", 201,
     [](VandrelV1& s) {
         auto put = s.NewPutDocumentOptions("payments", "p-0");
         put->SetDocument(Payment());
         return Erased(s.PutDocument(put));
     }},
    {"POST", 201,
     [](VandrelV1& s) {
         auto post = s.NewPostDocumentOptions("payments");
         post->SetDocument(Payment());
         return Erased(s.PostDocument(post));
     }},
    {"GET", 200, [](VandrelV1& s) { return Erased(s.GetDocument(s.NewGetDocumentOptions("payments", "p-0"))); }},
};

const std::string kWholeAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 29\r\n\r\n"
    R"({"_id":"p-0","_rev":"1-abcd"})";

// The whole answer to a call: the document read, or the write done.
std::string WholeAnswerTo(const Call& call) {
    if (call.status == 200) return kWholeAnswer;
    const std::string written = R"({"ok":true,"id":"p-0","rev":"1-abcd"})";
    return "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(written.size()) + "\r\n\r\n" + written;
}

// A service whose retrying client records its waits instead of sleeping.
struct RetryingService {
    std::shared_ptr<VandrelV1> service;
    std::vector<core::Duration> waits;

    RetryingService(const std::string& url, int retries) : service(test_support::NewStandinService(url)) {
        if (!service) return;
        service->EnableRetries(retries, 30s);
        service->Service->Client->Retrying()->Sleep = [this](const platform::http::ContextPtr&, core::Duration d) {
            waits.push_back(d);
            return true;
        };
    }
};

void ExpectTheBodyReadingError(const OperationResult<void>& sent, int status) {
    ASSERT_NE(sent.err, nullptr);
    EXPECT_EQ(sent.err->message().rfind("An error occurred while reading the response body: ", 0), 0u)
        << sent.err->message();
    ASSERT_NE(sent.response, nullptr);
    EXPECT_EQ(sent.response->StatusCode, status);
}

// Each request the same call, its body whole.
void ExpectEachToBe(const std::vector<KeepAliveServer::Received>& requests, const Call& call) {
    for (const auto& request : requests) {
        EXPECT_EQ(KeepAliveServer::MethodOf(request), call.method);
        if (std::string(call.method) != "GET") {
            EXPECT_EQ(request.body, "{\"amount\":100}\n");
        }
    }
}

// On a new connection, and on one that a whole answer left in the pool
// (where the transport would send a request again that got no answer):
// every status with retries off, and those the policy stops on with them on.
TEST(CutAnswer, IsTheAnswerWithTheBodyReadingErrorAndIsSentOnce) {
    std::vector<std::pair<CutStatus, bool>> stops;  // a status, and whether retries are on
    for (const auto& status : kCutStatuses) {
        stops.emplace_back(status, false);
        if (!status.retried) stops.emplace_back(status, true);
    }
    for (const auto& stop : stops) {
        const CutStatus& status = stop.first;
        const bool retries = stop.second;
        for (const auto& cut : kCuts) {
            for (const auto& call : kCalls) {
                for (bool reused : {false, true}) {
                    SCOPED_TRACE(std::string(call.method) + " answered " + std::to_string(status.code) + ", " +
                                 cut.name + (retries ? ", retries on" : ", retries off") +
                                 (reused ? ", a reused connection" : ""));
                    KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t index) {
                        if (reused && index == 0) return KeepAliveServer::Action{kWholeAnswer};
                        return KeepAliveServer::Action{status.line + cut.rest, cut.drop};
                    });
                    auto service = test_support::NewStandinService(server.url());
                    ASSERT_NE(service, nullptr);
                    if (retries) service->EnableRetries(4, std::chrono::milliseconds(1));
                    if (reused) {
                        auto warm = service->GetDocument(service->NewGetDocumentOptions("payments", "p-0"));
                        ASSERT_EQ(warm.err, nullptr) << warm.err->message();
                    }

                    auto sent = call.send(*service);
                    ExpectTheBodyReadingError(sent, status.code);

                    const auto requests = server.requests();
                    ASSERT_EQ(requests.size(), reused ? 2u : 1u);
                    const auto& last = requests.back();
                    EXPECT_EQ(KeepAliveServer::MethodOf(last), call.method);
                    if (reused && !retries) {
                        EXPECT_EQ(last.connection, 0) << "the request went out on the pooled connection";
                    }
                    if (std::string(call.method) != "GET") {
                        EXPECT_EQ(last.body, "{\"amount\":100}\n");
                    }
                }
            }
        }
    }
}

// A status the policy retries, cut after its head, is retried as a whole
// one is: its Retry-After read from the head, capped at the maximum wait,
// and the next attempt, on a connection other than the cut one, decides.
// Each request counted at the server: the transport sends none of its own.
TEST(CutAnswer, WithRetriesOnAStatusThePolicyRetriesIsTriedAgain) {
    struct Retried {
        int code;
        const char* retryAfter;  // header line, or none
        core::Duration wait;
    };
    const std::vector<Retried> retried = {
        {429, "Retry-After: 120\r\n", 30s},  // capped
        {500, "", 1s},
        {503, "Retry-After: 3\r\n", 3s},
    };
    for (const auto& r : retried) {
        const auto& status = *std::find_if(kCutStatuses.begin(), kCutStatuses.end(),
                                           [&](const CutStatus& s) { return s.code == r.code; });
        for (const auto& cut : kCuts) {
            for (const auto& call : kCalls) {
                for (bool reused : {false, true}) {
                    SCOPED_TRACE(std::string(call.method) + " answered " + std::to_string(r.code) + ", " + cut.name +
                                 (reused ? ", a reused connection" : ""));
                    // One row: its failed assertion ends it alone.
                    [&] {
                        const std::size_t cutAt = reused ? 1 : 0;
                        const std::string cutAnswer = status.line + r.retryAfter + cut.rest;
                        KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t index) {
                            if (index == cutAt) return KeepAliveServer::Action{cutAnswer, cut.drop};
                            return KeepAliveServer::Action{index < cutAt ? kWholeAnswer : WholeAnswerTo(call)};
                        });
                        RetryingService retrying(server.url(), 4);
                        ASSERT_NE(retrying.service, nullptr);
                        auto& service = *retrying.service;
                        if (reused) {
                            auto warm = service.GetDocument(service.NewGetDocumentOptions("payments", "p-0"));
                            ASSERT_EQ(warm.err, nullptr) << warm.err->message();
                        }

                        auto sent = call.send(service);
                        EXPECT_EQ(sent.err, nullptr) << sent.err->message();
                        ASSERT_NE(sent.response, nullptr);
                        EXPECT_EQ(sent.response->StatusCode, call.status);
                        EXPECT_EQ(retrying.waits, std::vector<core::Duration>{r.wait});

                        auto requests = server.requests();
                        ASSERT_EQ(requests.size(), cutAt + 2);
                        requests.erase(requests.begin(), requests.begin() + static_cast<long>(cutAt));
                        ExpectEachToBe(requests, call);
                        if (reused) {
                            EXPECT_EQ(requests[0].connection, 0) << "the cut answer came on the pooled connection";
                        }
                        EXPECT_NE(requests[1].connection, requests[0].connection);
                    }();
                }
            }
        }
    }
}

// Cut on every attempt until the retries are spent: the last answer comes
// back with its status and the body-reading error, never as a success.
TEST(CutAnswer, OnceTheRetriesAreSpentTheLastCutAnswerIsTheFailure) {
    for (const auto& status : kCutStatuses) {
        if (!status.retried) continue;
        for (const auto& cut : kCuts) {
            for (const auto& call : kCalls) {
                SCOPED_TRACE(std::string(call.method) + " answered " + std::to_string(status.code) + ", " + cut.name);
                KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t) {
                    return KeepAliveServer::Action{status.line + cut.rest, cut.drop};
                });
                RetryingService retrying(server.url(), 2);
                ASSERT_NE(retrying.service, nullptr);

                auto sent = call.send(*retrying.service);
                ExpectTheBodyReadingError(sent, status.code);
                EXPECT_EQ(retrying.waits, (std::vector<core::Duration>{1s, 2s}));
                const auto requests = server.requests();
                EXPECT_EQ(requests.size(), 3u);
                ExpectEachToBe(requests, call);
            }
        }
    }
}

}  // namespace
