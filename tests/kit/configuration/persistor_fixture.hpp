#pragma once
// Shared set-up of the save tests on real files: the records they save, the
// user whose permissions bite, a save run in a child process (traced where a
// test holds it at a system call), and the rows a test leaves out here.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include <fcntl.h>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit/ostrel/configuration/persistor.hpp"
#include "platform/json/record.hpp"
#include "support/temp_dir.hpp"

namespace persistor_test {

// A record stored as indented JSON by its own json_fields.
template <typename Self>
struct StoredRecord : kit::configuration::DataInterface {
    platform::Result<std::string> Marshal() const override {
        return platform::json::encode_indented(static_cast<const Self&>(*this), "  ");
    }
    platform::Result<void> Unmarshal(std::string_view bytes) override {
        return platform::json::decode_record(bytes, static_cast<Self&>(*this));
    }
};

// What the saves write: kOld is on disk before, kNew after.
struct Settings : StoredRecord<Settings> {
    std::string Name = "default";

    static constexpr auto json_fields() { return std::tuple{platform::json::field("Name", &Settings::Name)}; }
};

// The same with a field to pad it with, for the saves that must fill a disk.
struct PaddedSettings : StoredRecord<PaddedSettings> {
    std::string Name = "default";
    std::string Padding;

    static constexpr auto json_fields() {
        using platform::json::field;
        return std::tuple{field("Name", &PaddedSettings::Name), field("Padding", &PaddedSettings::Padding)};
    }
};

const char* const kOld = "{\"Name\": \"old\"}";
const char* const kNew = "{\n  \"Name\": \"new\"\n}";
const char* const kNewPadded = "{\n  \"Name\": \"new\",\n  \"Padding\": \"\"\n}";

struct Owner {
    uid_t uid;
    gid_t gid;
};

inline bool running_as_root() { return ::geteuid() == 0; }

// The user whose files the saves work on: as root an unprivileged uid that
// need not exist, otherwise this process's own (its permissions bite
// already).
inline Owner the_user() {
    if (running_as_root()) return {65534, 65534};
    return {::geteuid(), ::getegid()};
}

// In a child process: becomes `who`, with no other groups.
inline void become(Owner who) {
    if (who.uid == ::geteuid() && who.gid == ::getegid()) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0) ::_exit(3);
}

struct Outcome {
    bool ok = false;
    std::string message;
};

inline Outcome outcome_of(const platform::Result<void>& result) {
    if (result.ok()) return {true, ""};
    return {false, result.error()->message()};
}

// Saves the record named "new" to `file`.
template <typename Record = Settings>
Outcome save(const std::filesystem::path& file) {
    Record s;
    s.Name = "new";
    return outcome_of(kit::configuration::DiskPersistor(file.string()).Save(s));
}

// Sees a traced child process through to its end and gives its wait status.
using Watch = std::function<int(pid_t)>;

// What a child reports: its outcome, or why it could not set up what it
// was to run in (then the test skips).
struct Report {
    Outcome outcome;
    std::string cannot;
    int status = 0;  // the child's wait status
};

// Runs in a child process: `setup` (as this process's user; its text, when
// not empty, says why the set-up is not to be had here), then `action` as
// `who`; the outcome comes back through a pipe. With `watch` the child is
// traced and stops before it begins; `watch` takes it from there to its end
// and gives its wait status.
inline Report run_child(Owner who, const std::function<std::string()>& setup, const std::function<Outcome()>& action,
                        const Watch& watch = {}) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return {{false, "pipe failed"}, "", 0};
    const pid_t pid = ::fork();
    if (pid < 0) return {{false, "fork failed"}, "", 0};
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::close(pipe_fds[0]);
        // Before the set-up, which may enter a user namespace of its own.
        const bool as_another = who.uid != ::geteuid() || who.gid != ::getegid();
        std::string report;
        if (const std::string cannot = setup ? setup() : ""; !cannot.empty()) {
            report = "s" + cannot;
        } else {
            if (as_another) become(who);
            if (watch && (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0 || ::raise(SIGSTOP) != 0)) ::_exit(5);
            const Outcome outcome = action();
            report = (outcome.ok ? "1" : "0") + outcome.message;
        }
        for (std::size_t done = 0; done < report.size();) {
            const ssize_t n = ::write(pipe_fds[1], report.data() + done, report.size() - done);
            if (n <= 0) ::_exit(4);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The report is short: it fits the pipe while a watched child runs on.
    Report result;
    result.status = watch ? watch(pid) : 0;
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    if (!watch) ::waitpid(pid, &result.status, 0);
    if (!report.empty() && report[0] == 's') {
        result.cannot = report.substr(1);
    } else if (!report.empty()) {
        result.outcome = {report[0] == '1', report.substr(1)};
    } else {
        result.outcome = {false, "the child did not report (status " + std::to_string(result.status) + ")"};
    }
    return result;
}

// The head of the kernel's struct ptrace_syscall_info, which glibc does not
// declare.
struct SystemCallInfo {
    std::uint8_t op;  // 1 entry, 2 exit
    std::uint8_t pad[3];
    std::uint32_t arch;
    std::uint64_t instruction_pointer;
    std::uint64_t stack_pointer;
    std::uint64_t nr;  // at entry
    std::uint64_t args[6];
};

inline bool is_rename(std::uint64_t nr) {
#ifdef SYS_rename
    if (nr == SYS_rename) return true;
#endif
#ifdef SYS_renameat
    if (nr == SYS_renameat) return true;
#endif
    return nr == SYS_renameat2;
}

// Follows a traced child, which stopped itself as it began, through its
// system calls: `at_call` sees each stop at a call's entry or exit and says
// whether to follow on; the child's own signals are passed on. Gives the
// wait status of the child's end, or of the stop where `at_call` let go of
// it (-1 when a wait fails).
inline int follow_calls(pid_t pid, const std::function<bool(const SystemCallInfo&)>& at_call) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return status;  // its own SIGSTOP
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
    long signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(signal));
        signal = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        if (WIFEXITED(status) || WIFSIGNALED(status)) return status;
        if (!WIFSTOPPED(status)) continue;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        SystemCallInfo info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
        if (!at_call(info)) return status;
    }
}

// Whether a traced call can be made to fail here: its number and result are
// set through the registers, which differ by architecture.
#if defined(__x86_64__)
constexpr bool kCallsCanFail = true;

// At a call's entry: the call is not made. At its exit: it returns -err.
inline void skip_call(pid_t pid) {
    user_regs_struct regs {};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    regs.orig_rax = ~0ull;
    ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
}
inline void set_result(pid_t pid, int err) {
    user_regs_struct regs {};
    ::ptrace(PTRACE_GETREGS, pid, nullptr, &regs);
    regs.rax = static_cast<unsigned long long>(-static_cast<long long>(err));
    ::ptrace(PTRACE_SETREGS, pid, nullptr, &regs);
}
#else
constexpr bool kCallsCanFail = false;
inline void skip_call(pid_t) {}
inline void set_result(pid_t, int) {}
#endif
const char* const kFailingCalls = "a call made to fail, which only x86-64 registers are set for here";

inline struct stat stat_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

inline void set_owner(const std::filesystem::path& p, Owner o) {
    ASSERT_EQ(::lchown(p.c_str(), o.uid, o.gid), 0) << p;
}
inline void set_mode(const std::filesystem::path& p, unsigned mode) { ASSERT_EQ(::chmod(p.c_str(), mode), 0) << p; }

// A temporary folder that other users may pass through.
struct OpenTempDir : test_support::TempDir {
    OpenTempDir() {
        std::filesystem::permissions(path(), std::filesystem::perms(0755), std::filesystem::perm_options::replace);
    }
};

// The rows of a table that need root, left out when the suite runs as
// another user (or that need what this machine lacks): the test then ends
// skipped and names them, rather than passing with rows it never ran.
class RowsLeftOut {
public:
    // Whether to leave the row out here.
    bool needs_root(bool needs, const char* row) { return leave_out(needs && !running_as_root(), "root", row); }
    bool leave_out(bool leave, const std::string& needs, const char* row) {
        if (!leave) return false;
        auto& names = names_[needs];
        names += (names.empty() ? "" : "; ") + std::string(row);  // row names hold commas
        return true;
    }
    // The test's last statement: a failure of a row that ran still fails it.
    void skip_if_any() const {
        std::string text;
        for (const auto& [needs, names] : names_) text += (text.empty() ? "" : "; and ") + needs + ": " + names;
        if (!text.empty()) GTEST_SKIP() << "needs " << text;
    }

private:
    std::map<std::string, std::string> names_;
};

}  // namespace persistor_test
