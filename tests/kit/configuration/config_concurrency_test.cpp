// The load-once guard, the reader-writer lock and the error handler of the
// host configuration records, exercised from several threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "config_fixture.hpp"
#include "kit/ostrel/configuration/core_config/repository.hpp"

using config_test::ErrorLog;
using config_test::fixture;
using config_test::HostFolder;
using kit::configuration::DataInterface;
using kit::configuration::Persistor;

namespace {

// The real disk persistor, counting how often it is asked to load and save.
class CountingPersistor : public Persistor {
public:
    explicit CountingPersistor(std::string path) : disk_(std::move(path)) {}
    bool Exists() const override { return disk_.Exists(); }
    platform::Result<void> Load(DataInterface& data) override {
        // The count goes up before the disk is asked, so failed attempts are counted too. The
        // load-once tests with unreadable files depend on this.
        ++loads;
        return disk_.Load(data);
    }
    platform::Result<void> Save(const DataInterface& data) override {
        ++saves;
        return disk_.Save(data);
    }
    // The counters are atomic because the repository may call in from several threads.
    std::atomic<int> loads{0};
    std::atomic<int> saves{0};

private:
    kit::configuration::DiskPersistor disk_;
};

// The order of the members matters: host must come first, since the two persistors take their
// paths from it while they are being initialised. The persistors are shared with the repository,
// so a test can still read their counters after handing them over.
struct CountedHost {
    HostFolder host;
    std::shared_ptr<CountingPersistor> main = std::make_shared<CountingPersistor>(host.main().string());
    std::shared_ptr<CountingPersistor> cf = std::make_shared<CountingPersistor>(host.cf().string());
    std::shared_ptr<kit::core_config::ReadWriter> repository(kit::core_config::ErrorHandler handler) {
        // The Cloud Foundry persistor comes before the main one. Both have the same type, so
        // swapping them would still compile.
        return kit::core_config::NewCoreConfigFromPersistor(cf, main, std::move(handler));
    }
};

// Runs body(0) to body(count - 1), each on its own thread, and returns once all have ended, so a
// body may safely refer to the caller's locals. An exception that leaves body ends the whole
// process, because nothing catches it on the thread.
template <class F>
void run_threads(int count, F body) {
    std::latch start(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] {
            // Each thread waits until the last one has arrived, so the bodies start close together
            // and really compete. Without this, early threads could finish before later ones
            // exist.
            start.arrive_and_wait();
            body(i);
        });
    for (auto& t : threads) t.join();
}

}  // namespace

TEST(ConfigConcurrency, ConcurrentFirstUseLoadsOnce) {
    CountedHost counted;
    counted.host.writeMain(fixture("qx_config.json"));
    counted.host.writeCF(fixture("cf_config.json"));
    ErrorLog log;
    auto repo = counted.repository(log.handler());
    std::atomic<int> wrong{0};
    run_threads(16, [&](int i) {
        // Eight threads read the main record and eight the Cloud Foundry one, so both first loads
        // are contested at once. Wrong answers are counted here and checked after the threads have
        // joined.
        if (i % 2 == 0) {
            if (repo->APIEndpoint() != "https://cloud.example.com") ++wrong;
        } else {
            if (repo->CFConfig()->Username() != "ada") ++wrong;
        }
    });
    EXPECT_EQ(wrong.load(), 0) << "no reader saw the record before its load ended";
    EXPECT_EQ(counted.main->loads.load(), 1);
    EXPECT_EQ(counted.cf->loads.load(), 1);
    EXPECT_EQ(log.count(), 0u);
}

TEST(ConfigConcurrency, ReadersWhileOneWriterStoresTokens) {
    CountedHost counted;
    counted.host.writeMain(fixture("qx_config.json"));
    ErrorLog log;
    auto repo = counted.repository(log.handler());
    constexpr int kWrites = 40;

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // Thread 0 is the single writer and the other eight read until it sets done.
    run_threads(9, [&](int i) {
        if (i == 0) {
            for (int n = 1; n <= kWrites; ++n) {
                const std::string suffix = std::to_string(n);
                repo->SetIAMTokens("Bearer access-" + suffix, "refresh-" + suffix);
                // This adds a save at n = 10, 20, 30 and 40, so the last name is "cloud-40".
                if (n % 10 == 0) repo->SetCloudName("cloud-" + suffix);
            }
            done = true;
            return;
        }
        while (!done) {
            const std::string token = repo->IAMToken();
            // rfind with position 0 tests for a prefix only. An empty or half-changed token would
            // fail it, and the token from the fixture has to pass it too, since readers may run
            // before the first write.
            if (token.rfind("Bearer ", 0) != 0) ++torn;
            (void)repo->IsLoggedIn();
            (void)repo->CurrentAccount();
            (void)repo->PluginRepo("zz cloud");
            // Readers pause between rounds as real callers do; the standard
            // shared lock lets a writer wait while readers keep overlapping.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(counted.main->loads.load(), 1);
    // That is 40 + 4 = 44 saves: storing both tokens in one call must save once, not twice.
    EXPECT_EQ(counted.main->saves.load(), kWrites + kWrites / 10);
    EXPECT_EQ(log.count(), 0u);

    // The new repository loads from disk, so the last write must have reached the file whole.
    ErrorLog reloadLog;
    auto again = counted.host.repository(reloadLog);
    EXPECT_EQ(again->IAMToken(), "Bearer access-40");
    EXPECT_EQ(again->IAMRefreshToken(), "refresh-40");
    EXPECT_EQ(again->CloudName(), "cloud-40");
    EXPECT_EQ(reloadLog.count(), 0u);
}

TEST(ConfigConcurrency, LoadFailureReachesTheHandlerOnceFromManyThreads) {
    CountedHost counted;
    counted.host.writeMain("{not json");
    ErrorLog log;
    auto repo = counted.repository(log.handler());
    run_threads(16, [&](int i) {
        // Threads 0, 3, 6, 9, 12 and 15 write and the other ten read, so either kind of call may
        // be the one that triggers the failing load.
        if (i % 3 == 0) repo->SetCloudName("x");
        else (void)repo->APIEndpoint();
    });
    EXPECT_EQ(counted.main->loads.load(), 1);
    EXPECT_EQ(counted.main->saves.load(), 0) << "the unreadable file is never replaced";
    const auto messages = log.messages();
    ASSERT_FALSE(messages.empty());
    // Messages of refused saves start with a fixed prefix, and what remains must be the single
    // load error. The total isn't checked.
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.rfind("configuration not saved", 0) != 0; }),
              1)
        << "one load error; the rest are refused saves";
    EXPECT_EQ(counted.host.readMain(), "{not json");
}

TEST(ConfigConcurrency, AThrowingHandlerLeavesTheLockReleasedAndTheLoadDone) {
    CountedHost counted;
    // The JSON itself is valid, but a word stands where the timeout belongs, so the load fails on
    // the field.
    counted.host.writeMain(R"({"HTTPTimeout": "sixty"})");
    std::atomic<int> calls{0};
    auto repo = counted.repository([&](const platform::ErrorPtr&) {
        ++calls;
        throw std::runtime_error("stop");
    });
    // The handler runs on the thread that triggered the load, and its exception reaches that
    // caller.
    EXPECT_THROW((void)repo->APIEndpoint(), std::runtime_error);
    // Had the lock stayed held, these would never return.
    EXPECT_NO_THROW((void)repo->IsLoggedIn());
    // The setter changes the record in memory before the refused save is reported, so the name is
    // "x" afterwards although the call threw.
    EXPECT_THROW(repo->SetCloudName("x"), std::runtime_error);
    // These readers must not reach the handler again: an exception on one of their threads would
    // end the process.
    run_threads(4, [&](int) { (void)repo->CloudName(); });
    EXPECT_EQ(repo->CloudName(), "x");
    EXPECT_EQ(counted.main->loads.load(), 1);
    EXPECT_EQ(calls.load(), 2) << "the load error once, then the refused save";
}

TEST(ConfigConcurrency, SaveFailureReachesTheHandlerAndTheChangeStaysInMemory) {
    HostFolder host;
    host.writeMain(fixture("qx_config.json"));
    ErrorLog log;
    auto repo = host.repository(log);
    // This getter loads the record while the file is still there. Without it, the first load would
    // come after the file had been replaced by a folder.
    ASSERT_TRUE(repo->IsLoggedIn());
    // A folder where the file was: no save can replace it.
    std::filesystem::remove(host.main());
    std::filesystem::create_directory(host.main());

    run_threads(4, [&](int i) { repo->SetCloudName("cloud-" + std::to_string(i)); });
    // Each of the four setters tries to save and reports its own failure, so unlike a load error
    // this one is repeated.
    EXPECT_EQ(log.count(), 4u);
    // Any of the four threads may write last, so only the prefix is certain.
    EXPECT_EQ(repo->CloudName().rfind("cloud-", 0), 0u);
    repo->SetIAMToken("Bearer kept");
    EXPECT_EQ(log.count(), 5u);
    EXPECT_EQ(repo->IAMToken(), "Bearer kept");
    EXPECT_TRUE(std::filesystem::is_directory(host.main()));
}
