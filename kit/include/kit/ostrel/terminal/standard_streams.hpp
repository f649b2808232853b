#pragma once
// The process's standard descriptors: guarded at start-up, written whole by
// one routine, and the one record of a failed write to standard output,
// which the process's end reads.

#include <string_view>

namespace kit::terminal {

// Run first thing in main. A standard descriptor (0, 1, 2) that is closed
// gets /dev/null opened for reading: nothing the process opens later (a
// socket, the trace file, a configuration file, a lock) takes its number, and
// a write to it fails with EBADF as a write to a closed one would. Where
// /dev/null is missing or is no device, another read-only descriptor that
// every write fails on takes the number. A write to a pipe whose reader has
// gone fails with EPIPE instead of raising SIGPIPE.
void GuardStandardStreams();

// Writes all of `bytes` to descriptor `fd`; every writer of standard output
// and standard error goes through it. A write that a signal cut short
// (EINTR) or that a full non-blocking stream refused (EAGAIN, as a parent
// that made its end non-blocking leaves a stream it shares) is no failure:
// it waits until the descriptor takes more and writes the rest. Gives 0, or
// the error number of the write that failed.
int WriteAll(int fd, std::string_view bytes);

// Standard output has one buffer, stdio's (64 KiB, a line on a console),
// shared by printf, std::cout, the core's default logger and the kit's
// writers, so that what they write keeps its order. On glibc, whose own
// stream drops what it holds when a write is refused (EAGAIN) or cut short
// (EINTR), the kit's first write to a standard stream (or flush of standard
// output) makes stdout a stream of descriptor 1 written through WriteAll,
// after what the old one held, and points std::cout at it where std::cout
// still wrote through stdio (not where the program gave it a buffer of its
// own, or called std::ios::sync_with_stdio(false) before). That stream has
// no file number: fileno(stdout) gives -1, and sync_with_stdio(false) or a
// freopen of stdout after that write leaves std::cout or stdout without a
// descriptor. A program that never writes through the kit keeps its stdout;
// elsewhere than glibc stdout stays as it is.
//
// Writes what standard output holds; before anything goes to standard
// error, and before a write through another descriptor of the same stream.
void FlushStdout();

// Standard output is written by more than one writer (Output(), Stdout(),
// the metadata answer); each reports a failed write here with its error
// number. The first one is kept.
void NoteStdoutFailure(int error);

// Flushes standard output and gives the error number of its first failed
// write, 0 when all that was written went out.
int StdoutFailure();

}  // namespace kit::terminal
