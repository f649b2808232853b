#pragma once
// How the process ends. Every path of a command ends in main: by its return,
// or by ProcessExit thrown from deep inside a command, which unwinds to main
// (no std::exit from the middle of a run, so nothing is torn down under a
// running task). main then releases the network handles and flushes both
// writers, and returns the code. The kit's stop on a configuration error
// leaves with std::_Exit(2), which runs no exit handlers.

namespace plugin::utils {

struct ProcessExit {
    int code;
};

// Throws ProcessExit{code}.
[[noreturn]] void EndProcess(int code);

// Drops every object that owns a libcurl or OpenSSL handle: the service
// object with its clients, transports and authenticators, and the platform's
// default transport (the host login's refresh and the token clients). Their
// pooled connections close now, while OpenSSL still runs; its own exit
// handler frees what closing a TLS connection needs.
void ReleaseNetworkHandles();

}  // namespace plugin::utils
