// An answer whose head came and whose body was then cut off (a reset, a
// close, half a chunk) is that answer with the body-reading error: the
// database client hands back its status, and neither the transport nor the
// retry loop sends the request again, whatever its method.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "dbclient/vandrelv1/vandrelv1.hpp"
#include "support/keep_alive_server.hpp"
#include "support/standin_service.hpp"

namespace {

using namespace dbclient::vandrelv1;
using core::JsonValue;
using test_support::KeepAliveServer;

struct Cut {
    const char* name;
    std::string tail;  // after the status line
    KeepAliveServer::Drop drop;
};

// Twenty bytes of a longer body, however it is framed.
const std::vector<Cut> kCuts = {
    {"reset", "Content-Type: application/json\r\nContent-Length: 141\r\n\r\n{\"ok\":true,\"id\":\"p-",
     KeepAliveServer::Drop::Reset},
    {"close", "Content-Type: application/json\r\nContent-Length: 141\r\n\r\n{\"ok\":true,\"id\":\"p-",
     KeepAliveServer::Drop::Close},
    {"half a chunk", "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n{\"ok\":true,\"id\":\"p-",
     KeepAliveServer::Drop::Close},
};

struct Call {
    const char* method;
    int status;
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

// On a new connection, and on one that a whole answer left in the pool
// (where the transport would send a request again that got no answer).
TEST(CutAnswer, IsTheAnswerWithTheBodyReadingErrorAndIsSentOnce) {
    for (const auto& cut : kCuts) {
        for (const auto& call : kCalls) {
            for (bool retries : {false, true}) {
                for (bool reused : {false, true}) {
                    SCOPED_TRACE(std::string(call.method) + ", " + cut.name + (retries ? ", retries on" : ", retries off") +
                                 (reused ? ", a reused connection" : ""));
                    const std::string head = "HTTP/1.1 " + std::to_string(call.status) +
                                             (call.status == 201 ? " Created\r\n" : " OK\r\n");
                    KeepAliveServer server([&](const KeepAliveServer::Received&, std::size_t index) {
                        if (reused && index == 0) return KeepAliveServer::Action{kWholeAnswer};
                        return KeepAliveServer::Action{head + cut.tail, cut.drop};
                    });
                    auto service = test_support::NewStandinService(server.url());
                    ASSERT_NE(service, nullptr);
                    if (retries) service->EnableRetries(4, std::chrono::milliseconds(1));
                    if (reused) {
                        auto warm = service->GetDocument(service->NewGetDocumentOptions("payments", "p-0"));
                        ASSERT_EQ(warm.err, nullptr) << warm.err->message();
                    }

                    auto sent = call.send(*service);
                    ASSERT_NE(sent.err, nullptr);
                    EXPECT_EQ(sent.err->message().rfind("An error occurred while reading the response body: ", 0), 0u)
                        << sent.err->message();
                    ASSERT_NE(sent.response, nullptr);
                    EXPECT_EQ(sent.response->StatusCode, call.status);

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

}  // namespace
