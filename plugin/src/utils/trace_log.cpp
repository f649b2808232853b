// The group's start step: quiet mode, then the trace log from the host's
// trace setting (none, standard error, or a file appended to).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "core/logger.hpp"
#include "kit/ostrel/terminal/color.hpp"
#include "kit/plugin/plugin_context.hpp"
#include "plugin/i18n/i18n.hpp"
#include "plugin/utils/trace_log.hpp"
#include "plugin/utils/utilities.hpp"

namespace plugin::utils {

namespace {

// Appends to a file descriptor that it owns. Each Write is one write call, so
// the lines of two processes tracing into one file do not interleave.
class AppendFileWriter final : public kit::terminal::Writer {
public:
    explicit AppendFileWriter(int fd) : fd_(fd) {}
    ~AppendFileWriter() override {
#ifdef _WIN32
        _close(fd_);
#else
        ::close(fd_);
#endif
    }

    void Write(std::string_view text) override {
        while (!text.empty()) {
#ifdef _WIN32
            auto n = _write(fd_, text.data(), static_cast<unsigned>(text.size()));
#else
            auto n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
#endif
            if (n <= 0) return;  // nobody to tell about a failing trace
            text.remove_prefix(static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// The trace is a diagnosis: a file that cannot be opened gives a warning and
// the trace goes to standard error; a write to it that fails later (a full
// disk) is dropped. The command goes on either way. The file never gets the
// number of a closed standard descriptor: start-up has taken those.
platform::Result<std::shared_ptr<kit::terminal::Writer>> OpenTraceFile(const std::string& path) {
#ifdef _WIN32
    int fd = _open(path.c_str(), _O_RDWR | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
#endif
    if (fd < 0) return platform::make_error("open " + path + ": " + std::strerror(errno));
    return std::shared_ptr<kit::terminal::Writer>(std::make_shared<AppendFileWriter>(fd));
}

TraceDestination ChooseTraceDestination(const std::string& trace) {
    auto setting = lower(trace);
    if (setting.empty() || setting == "false") return TraceDestination::None;
    if (setting == "true") return TraceDestination::StandardError;
    return TraceDestination::File;
}

void Utils::InitializeLogger(bool quiet) {
    // First, so that quiet mode also silences the warning below.
    if (quiet) ui->SetQuiet(true);

    auto context = Context();
    std::string trace = context ? context->Trace() : std::string();
    auto destination = ChooseTraceDestination(trace);
    if (destination == TraceDestination::None) return;

    kit::terminal::Writer* target = &kit::terminal::ErrOutput();
    std::shared_ptr<kit::terminal::Writer> file;
    if (destination == TraceDestination::File) {
        auto opened = OpenTraceFile(trace);
        if (opened) {
            file = std::move(opened.value());
            target = file.get();
        } else {
            // Passed as an argument: a "%" in the path is not a format directive.
            ui->Warn("%s", {i18n::T("log-file-creation-error",
                                    {{"PATH", trace}, {"ERROR", opened.error()->message()}})});
        }
    }

    // The file stays open for the rest of the process, held by the logger.
    auto stream = std::make_shared<kit::terminal::WriterStream>(*target, std::move(file));
    auto lines = std::make_shared<core::LineWriter>(std::shared_ptr<std::ostream>(stream));
    core::SetLogger(core::NewLogger(core::LevelDebug, lines, lines));
}

}  // namespace plugin::utils
