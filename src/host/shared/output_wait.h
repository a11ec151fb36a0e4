// Opening an output that may be a FIFO nobody reads yet (output_wait.cpp).
#pragma once

#include <sys/types.h>

#include <string>

// Opens path for writing, with open(2)'s flags and mode. A FIFO that has no
// reader yet is waited for, as a shell's > waits, but the run stays alive:
// one line on standard error says what it waits for, the window's events
// are taken meanwhile, and a quit (a signal, the window closed, --until) or
// ESC gives the wait up, with -1 and errno EINTR, the key left for the
// program to read. Anything else is opened at once.
int output_open(const std::string& path, int flags, mode_t mode = 0666);
