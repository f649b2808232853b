// Makes a service object and sends one request to a port where no server
// listens: the installed headers compile, the libraries link, and a request
// goes through the real transport to its error.
#include <iostream>

#include "core/noauth_authenticator.hpp"
#include "dbclient/vandrelv1/vandrelv1.hpp"

using namespace dbclient::vandrelv1;

int main() {
    auto authenticator = core::NewNoAuthAuthenticator();
    if (!authenticator.ok()) {
        std::cerr << "authenticator: " << authenticator.error()->message() << "\n";
        return 1;
    }
    auto made = NewVandrelV1(VandrelV1Options{"", "http://127.0.0.1:1", authenticator.value()});
    if (!made.ok()) {
        std::cerr << "service: " << made.error()->message() << "\n";
        return 1;
    }
    std::cout << "service made\n";
    auto service = made.value();
    auto info = service->GetServerInformation(service->NewGetServerInformationOptions());
    if (!info.err || info.result) {
        std::cerr << "GetServerInformation: an answer from port 1\n";
        return 1;
    }
    std::cout << "GetServerInformation: no server (" << info.err->message() << ")\n";
    return 0;
}
