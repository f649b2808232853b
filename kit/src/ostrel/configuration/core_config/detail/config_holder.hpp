#pragma once
// The discipline every host configuration record follows: one load on first
// use, getters under the shared side of a reader-writer lock, changes under
// the exclusive side followed by a whole-file save, and load and save
// failures handed to the creator's handler while the lock is held. The lock
// is released on every way out, also when the handler throws.

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "detail/load_once.hpp"
#include "kit/ostrel/configuration/core_config/repository.hpp"
#include "kit/ostrel/configuration/persistor.hpp"

namespace kit::core_config::detail {

// `Data` is a record with `raw` (a RawMap) and `MapForm()`. `Policy` has
// static `PrepareSave(Data&)` (what an ordinary write does to the record
// before its map form is taken) and `AfterLoad(Data&)`.
template <class Data, class Policy>
class ConfigHolder {
public:
    ConfigHolder(Data data, std::shared_ptr<configuration::Persistor> persistor, ErrorHandler onError)
        : data_(std::move(data)), persistor_(std::move(persistor)), onError_(std::move(onError)) {}

    // Runs `f` on the record under the shared lock; returns what it returns.
    template <class F>
    auto read(F&& f) {
        std::shared_lock lock(lock_);
        init();
        return std::forward<F>(f)(static_cast<const Data&>(data_));
    }

    // Ordinary write: change, prepare, take the map form, save the record.
    template <class F>
    void write(F&& f) {
        std::unique_lock lock(lock_);
        init();
        std::forward<F>(f)(data_);
        Policy::PrepareSave(data_);
        data_.raw.map = data_.MapForm();
        save(static_cast<const configuration::DataInterface&>(data_));
    }

    // Token write: change record and raw map alike, save the raw map only.
    template <class F>
    void writeRaw(F&& f) {
        std::unique_lock lock(lock_);
        init();
        std::forward<F>(f)(data_);
        save(static_cast<const configuration::DataInterface&>(data_.raw));
    }

private:
    void init() {
        loadOnce_.run([this] {
            auto result = persistor_->Load(data_);
            if (!result) {
                loadError_ = result.error();
                report(loadError_);
                return;
            }
            Policy::AfterLoad(data_);
        });
    }

    void save(const configuration::DataInterface& what) {
        // A file we could not read is never replaced by what little we know.
        if (loadError_) {
            report(platform::make_error("configuration not saved, because the file could not be loaded: " +
                                        loadError_->message()));
            return;
        }
        auto result = persistor_->Save(what);
        if (!result) report(result.error());
    }

    void report(const platform::ErrorPtr& error) {
        if (onError_) onError_(error);
    }

    Data data_;
    std::shared_ptr<configuration::Persistor> persistor_;
    kit::detail::LoadOnce loadOnce_;
    platform::ErrorPtr loadError_;
    std::shared_mutex lock_;
    ErrorHandler onError_;
};

}  // namespace kit::core_config::detail
