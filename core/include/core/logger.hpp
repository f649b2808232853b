#pragma once
// The process-wide SDK logger of the service-client core.
//
// Messages arrive finished: callers build the text first, so a server text or
// a dump can never be taken as a format directive. Every line the core itself
// writes goes through `LogSanitized` (secret_sanitizer.hpp) first, and every
// line a LineWriter writes has the secrets the process holds masked by value
// (secret_registry.hpp); a Logger of the caller's own that writes elsewhere
// applies core::secrets::Mask itself.

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace core {

enum LogLevel : std::int32_t {
    LevelNone = 0,
    LevelError = 1,
    LevelWarn = 2,
    LevelInfo = 3,
    LevelDebug = 4,
};

// Writes whole lines, each prefixed with the local date and time
// ("2006/01/02 15:04:05 "), one write per line, serialised across threads,
// with every registered secret masked.
class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(&out) {}
    // Owns the stream (for a log file the caller opened).
    explicit LineWriter(std::shared_ptr<std::ostream> owned) : out_(owned.get()), owned_(std::move(owned)) {}

    void WriteLine(std::string_view message);

private:
    std::ostream* out_;
    std::shared_ptr<std::ostream> owned_;
    std::mutex mutex_;
};

class Logger {
public:
    virtual ~Logger() = default;
    virtual void Debug(std::string_view message) = 0;
    virtual void Error(std::string_view message) = 0;
    virtual LogLevel GetLogLevel() const = 0;
    virtual void Info(std::string_view message) = 0;
    virtual bool IsLogLevelEnabled(LogLevel level) const = 0;
    virtual void Log(LogLevel level, std::string_view message) = 0;
    virtual void SetLogLevel(LogLevel level) = 0;
    virtual void Warn(std::string_view message) = 0;
};

class SDKLoggerImpl : public Logger {
public:
    SDKLoggerImpl(LogLevel level, std::shared_ptr<LineWriter> infoLogger,
                  std::shared_ptr<LineWriter> errorLogger);

    void Debug(std::string_view message) override;
    void Error(std::string_view message) override;
    LogLevel GetLogLevel() const override { return logLevel_; }
    void Info(std::string_view message) override;
    bool IsLogLevelEnabled(LogLevel level) const override { return logLevel_ >= level; }
    void Log(LogLevel level, std::string_view message) override;
    void SetLogLevel(LogLevel level) override { logLevel_ = level; }
    void Warn(std::string_view message) override;

private:
    LineWriter& infoLog();
    LineWriter& errorLog();

    LogLevel logLevel_;
    std::shared_ptr<LineWriter> infoLogger_;
    std::shared_ptr<LineWriter> errorLogger_;
    std::once_flag infoInit_;
    std::once_flag errorInit_;
};

// Either destination may be null: it then becomes standard output (info) or
// standard error (errors) on first use.
std::shared_ptr<SDKLoggerImpl> NewLogger(LogLevel level, std::shared_ptr<LineWriter> infoLogger = nullptr,
                                         std::shared_ptr<LineWriter> errorLogger = nullptr);

// The process-wide logger; starts at LevelError with no destinations.
void SetLogger(std::shared_ptr<Logger> logger);
std::shared_ptr<Logger> GetLogger();

}  // namespace core
