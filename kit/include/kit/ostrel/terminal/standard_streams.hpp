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
// gone fails with EPIPE instead of raising SIGPIPE. Where glibc's stdout
// would lose bytes, it is replaced here, before the program starts threads
// (FlushStdout below); else, not yet written nor set by the program, it
// gets a 64 KiB buffer in the mode glibc would give it (by lines on a
// console), so that a long result takes few writes.
void GuardStandardStreams();

// Writes all of `bytes` to descriptor `fd`; every writer of standard output
// and standard error goes through it. A write that a signal cut short
// (EINTR) or that a full non-blocking stream refused (EAGAIN, as a parent
// that made its end non-blocking leaves a stream it shares) is no failure:
// it waits until the descriptor takes more and writes the rest. Gives 0, or
// the error number of the write that failed.
int WriteAll(int fd, std::string_view bytes);

// Standard output has one buffer, stdio's, shared by printf, std::cout, the
// core's default logger and the kit's writers, so that what they write
// keeps its order. glibc's own stream drops what it holds when a write is
// refused (EAGAIN) or cut short (EINTR); so where descriptor 1 is
// non-blocking, or a signal other than a fault is caught by a handler
// without SA_RESTART (and descriptor 1 is no regular file, whose writes
// are neither refused nor cut), stdout becomes a stream of descriptor 1 written through
// WriteAll, after what the old one held, buffered as the program had it
// (unbuffered, by lines, or 64 KiB; by lines on a console), and std::cout
// is pointed at it where it still wrote through stdio (not where the
// program gave it a buffer of its own, or called
// std::ios::sync_with_stdio(false) before). That is looked at once in
// GuardStandardStreams and, where it found no need, once more at the kit's
// first write to a standard stream (or flush of standard output).
// Everywhere else, and elsewhere than glibc, stdout stays the C library's
// own: the program's freopen (by name or NULL), setvbuf and fileno work on
// it as without the kit, and every writer, the kit's too, writes where
// stdout goes now.
//
// What remains where the kit's stream stands in: fileno(stdout) gives -1;
// freopen of stdout crashes inside glibc (it cannot reopen such a stream),
// and sync_with_stdio(false) afterwards leaves std::cout without a
// descriptor; a setvbuf after the change applies to the kit's stream; when
// the change comes at the first write rather than at start-up, another
// thread using stdout or std::cout at that moment races with it; and a
// descriptor made non-blocking, or a handler without SA_RESTART installed,
// after the last look leaves glibc's stream to lose bytes as it does
// without the kit.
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
