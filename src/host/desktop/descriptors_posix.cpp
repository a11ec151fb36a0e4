/*
 * Thin POSIX wrappers that reduce descriptor calls to success or failure.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/shared/descriptors.h"

bool host_is_terminal(int fd) { return ::isatty(fd) == 1; }
bool host_sync(int fd) { return ::fsync(fd) == 0; }
bool host_fstat(int fd, struct stat& st) { return ::fstat(fd, &st) == 0; }
// The copy is numbered 3 or higher, closes on exec; -1 on failure.
int host_duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }
