/*
 * Writes timestamped log lines to standard output or standard error and holds the logger the whole
 * process shares. Error, Warn, Info and Debug put a tag before the message and hand it to Log,
 * which tests the level and picks one of two line writers. The writer masks secrets and writes
 * under its own lock. SetLogger and GetLogger reach the shared logger through a slot with a
 * separate lock.
 */
#include "core/logger.hpp"

#include <chrono>
#include <ctime>
#include <iostream>

#include "platform/secrets/registry.hpp"

namespace core {

namespace {

std::string LocalTimestamp() {
    std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // The caller-supplied struct keeps threads from sharing the static buffer of std::localtime.
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &local);
    return buf;
}

// The process-wide logger. Replaced at set-up, read by every line; the lock
// keeps a replacement from racing a background task's read.
struct LoggerSlot {
    std::mutex mutex;
    std::shared_ptr<Logger> logger = NewLogger(LevelError);
};

LoggerSlot& Slot() {
    // Built on first use, which the language makes thread-safe, so it also works during static
    // initialisation.
    static LoggerSlot slot;
    return slot;
}

}  // namespace

void LineWriter::WriteLine(std::string_view message) {
    // Every line of the logger, the trace among them: no secret the process
    // holds goes out, whatever text it stands in.
    std::string line = LocalTimestamp();
    platform::secrets::AppendMasked(line, message);
    // A message that already ends in a newline does not get a second one.
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    std::lock_guard lock(mutex_);
    out_->write(line.data(), static_cast<std::streamsize>(line.size()));
    out_->flush();
    // A stream left in a failed state would refuse the lines that follow.
    out_->clear();  // write failures are ignored
}

SDKLoggerImpl::SDKLoggerImpl(LogLevel level, std::shared_ptr<LineWriter> infoLogger,
                             std::shared_ptr<LineWriter> errorLogger)
    : logLevel_(level), infoLogger_(std::move(infoLogger)), errorLogger_(std::move(errorLogger)) {}

LineWriter& SDKLoggerImpl::infoLog() {
    // Concurrent first callers wait here, so one default writer is made; a writer given to the
    // constructor is kept.
    std::call_once(infoInit_, [this] {
        if (!infoLogger_) infoLogger_ = std::make_shared<LineWriter>(std::cout);
    });
    return *infoLogger_;
}

LineWriter& SDKLoggerImpl::errorLog() {
    std::call_once(errorInit_, [this] {
        if (!errorLogger_) errorLogger_ = std::make_shared<LineWriter>(std::cerr);
    });
    return *errorLogger_;
}

void SDKLoggerImpl::Log(LogLevel level, std::string_view message) {
    if (logLevel_ < level) return;
    if (level == LevelError) {
        errorLog().WriteLine(message);
    } else {
        infoLog().WriteLine(message);
    }
}

void SDKLoggerImpl::Error(std::string_view message) { Log(LevelError, "[Error] " + std::string(message)); }
void SDKLoggerImpl::Warn(std::string_view message) { Log(LevelWarn, "[Warn] " + std::string(message)); }
void SDKLoggerImpl::Info(std::string_view message) { Log(LevelInfo, "[Info] " + std::string(message)); }
void SDKLoggerImpl::Debug(std::string_view message) { Log(LevelDebug, "[Debug] " + std::string(message)); }

std::shared_ptr<SDKLoggerImpl> NewLogger(LogLevel level, std::shared_ptr<LineWriter> infoLogger,
                                         std::shared_ptr<LineWriter> errorLogger) {
    return std::make_shared<SDKLoggerImpl>(level, std::move(infoLogger), std::move(errorLogger));
}

void SetLogger(std::shared_ptr<Logger> logger) {
    // Null leaves the current logger in place, so GetLogger always has one to return.
    if (!logger) return;
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    slot.logger = std::move(logger);
}

std::shared_ptr<Logger> GetLogger() {
    auto& slot = Slot();
    std::lock_guard lock(slot.mutex);
    // The caller's own shared_ptr keeps this logger alive even if SetLogger replaces it meanwhile.
    return slot.logger;
}

}  // namespace core
