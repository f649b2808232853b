#include "platform/http/transport.hpp"

namespace platform::http {

namespace {
class CurlTransport : public Transport {
public:
    explicit CurlTransport(TransportOptions options) : options_(options) {}
    Result<Response> Send(const Request& request) override {
        return ErrorPtr(std::make_shared<TransportError>(TransportErrorKind::Other, request.method, request.url,
                                                         "not ready"));
    }

private:
    TransportOptions options_;
};
}  // namespace

TransportPtr NewCurlTransport(TransportOptions options) { return std::make_shared<CurlTransport>(options); }

TransportPtr DefaultTransport() {
    static const TransportPtr transport = NewCurlTransport();
    return transport;
}

}  // namespace platform::http
