#include <unistd.h>

#include "host/shared/descriptors.h"

bool host_is_terminal(int fd) { return ::isatty(fd) == 1; }
bool host_sync(int fd) { return ::fsync(fd) == 0; }
