/*
 * Hands log lines to the current logger after SanitizeSecrets has worked on them, and drops them
 * if there is no logger or their level is off.
 */
#include "core/secret_sanitizer.hpp"

#include "core/logger.hpp"

namespace core {

void LogSanitized(int level, std::string_view message) {
    auto logger = GetLogger();
    // Asked before sanitizing, so a suppressed line costs no such work.
    if (!logger || !logger->IsLogLevelEnabled(static_cast<LogLevel>(level))) return;
    logger->Log(static_cast<LogLevel>(level), SanitizeSecrets(message));
}

void LogDebugSanitized(std::string_view message) {
    auto logger = GetLogger();
    if (!logger || !logger->IsLogLevelEnabled(LevelDebug)) return;
    logger->Debug(SanitizeSecrets(message));
}

void LogWarnSanitized(std::string_view message) {
    auto logger = GetLogger();
    if (!logger || !logger->IsLogLevelEnabled(LevelWarn)) return;
    logger->Warn(SanitizeSecrets(message));
}

}  // namespace core
