#pragma once
// Shared set-up of the host configuration tests: the hand-written files in
// tests/fixtures/kit/config, a temporary host folder and a recording handler.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kit/ostrel/configuration/core_config/repository.hpp"
#include "support/temp_dir.hpp"

namespace config_test {

inline std::string fixture(const std::string& name) {
    return test_support::read_file(std::filesystem::path(VANDREL_SOURCE_DIR) / "tests/fixtures/kit/config" /
                                   name);
}

// Collects what reaches the error handler.
class ErrorLog {
public:
    kit::core_config::ErrorHandler handler() {
        return [this](const platform::ErrorPtr& e) {
            std::lock_guard lock(m_);
            messages_.push_back(e ? e->message() : "<null>");
        };
    }
    std::vector<std::string> messages() const {
        std::lock_guard lock(m_);
        return messages_;
    }
    std::size_t count() const { return messages().size(); }

private:
    mutable std::mutex m_;
    std::vector<std::string> messages_;
};

// A host folder with "config.json" and ".cf/config.json" paths in it.
struct HostFolder {
    test_support::TempDir dir;
    std::filesystem::path main() const { return dir / "host/config.json"; }
    std::filesystem::path cf() const { return dir / "host/.cf/config.json"; }
    void writeMain(const std::string& text) const { dir.write("host/config.json", text); }
    void writeCF(const std::string& text) const { dir.write("host/.cf/config.json", text); }
    std::string readMain() const { return test_support::read_file(main()); }
    std::string readCF() const { return test_support::read_file(cf()); }

    std::shared_ptr<kit::core_config::ReadWriter> repository(ErrorLog& log) const {
        return kit::core_config::NewCoreConfigFromPath(cf().string(), main().string(), log.handler());
    }
};

}  // namespace config_test
