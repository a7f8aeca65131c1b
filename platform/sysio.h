// The one door through which the communications layer reaches the operating
// system. Every call below retries when a signal interrupts it, counts itself
// (so benchmarks and tests can see how many system calls a path costs), and
// reports failure as -1 with errno left for errorFromErrno().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/comm.h"

namespace quellix::sysio {

int openPath(const char* path, int flags);
// Closing is never retried: on Linux the descriptor is gone even when close()
// reports EINTR, and a retry could close a descriptor another thread just got.
int closeFd(int fd);
ssize_t readFd(int fd, void* buffer, std::size_t count);
ssize_t writeFd(int fd, const void* buffer, std::size_t count);
// Waits at most timeoutMs (negative: without limit); an interrupted wait goes
// on for what is left of the limit, not for the whole limit again.
int pollFds(pollfd* fds, nfds_t count, int timeoutMs);
int ioctlFd(int fd, unsigned long request, void* argument);
int ioctlFd(int fd, unsigned long request, int argument);
int fstatFd(int fd, struct stat* info);
int statPath(const char* path, struct stat* info);
int flockFd(int fd, int operation);
// The names in a directory, without "." and ".."; -1 when it cannot be read.
int listDirectory(const char* path, std::vector<std::string>& names);
int fcntlFd(int fd, int command, int argument);
// Makes `to` a close-on-exec copy of `from`, closing what `to` was.
int dup2Fd(int from, int to);
int dupFd(int fd);
int eventFd();
int socketPair(int fds[2]);
// Sleeps while *word == expected (until woken); wakes up to `count` sleepers.
int futexWait(int* word, int expected);
int futexWake(int* word, int count);

// A cheap clock in milliseconds (the kernel's tick, a few ms coarse; no
// system call), for deciding whether something is worth a system call.
std::int64_t coarseMs();

// The last-error value for an errno value; the only place the two meet.
comm::DWORD errorFromErrno(int error);
// Sets the calling thread's last error from errno and returns FALSE, so a
// failing path can end with `return failFromErrno();`. The errno value is
// kept with it as the cause (see lasterror.h).
comm::BOOL failFromErrno();
// The same for a failure the layer detects itself, named by the errno value
// the system uses for it (ENOTTY for something that is not a terminal, ...).
comm::BOOL failFromErrno(int error);

// How many system calls this process made through the layer so far.
std::uint64_t callCount();

}  // namespace quellix::sysio
