/*
 * Ends a run by throwing its exit code, and drops the service object before the default transport.
 */
#include "plugin/utils/process_exit.hpp"

#include "platform/http/transport.hpp"
#include "plugin/utils/service_setup.hpp"

namespace plugin::utils {

void EndProcess(int code) { throw ProcessExit{code}; }

void ReleaseNetworkHandles() {
    ServiceInstance.reset();
    platform::http::ReleaseDefaultTransport();
}

}  // namespace plugin::utils
