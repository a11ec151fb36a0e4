// What a host's descriptors are, each host's own answer: the desktop's from
// the C library (host/desktop/descriptors_posix.cpp), the page's from the page
// or node (host/web/web_descriptors.cpp), whose C library answers these wrongly.
#pragma once

struct stat;

// Whether fd is a terminal (a progress line is drawn only there).
bool host_is_terminal(int fd);
// Puts a file's bytes on its disk; false, errno saying why, when they could not be.
bool host_sync(int fd);
// What the descriptor is, as fstat says; false, errno saying why, when it cannot be told.
bool host_fstat(int fd, struct stat& st);
// A descriptor of its own (3 or above, closed on exec) that writes where fd
// writes, fd staying open when it is closed; -1, errno saying why, when none.
int host_duplicate(int fd);
