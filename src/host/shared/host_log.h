// The host's lines on standard error, and the quiet that the libraries'
// own chatter is kept in while a device is tried (host_log.cpp).
#pragma once

#include <cstdio>
#include <string>

// One line on standard error, "kavel: " in front.
void host_midi_warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While the terminal that standard error writes to shows the screen, the
// lines are held (up to a few kilobytes; beyond that the newest are dropped)
// and written out when it is given back, so that none spoils the picture.
void host_log_hold(bool hold);

// Keeps standard error quiet while it lives. The sound and MIDI libraries
// print their own complaints (the ALSA library above all) while a device is
// being tried; the backend says what failed in its one line instead. Used
// while a sink starts (the synthesizer's audio output on its starting thread),
// never by the tick.
class QuietStderr {
public:
    // kept: not null, what the libraries said meanwhile is put there at the end.
    explicit QuietStderr(std::string* kept = nullptr);
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
    std::FILE* said_ = nullptr;
    std::string* kept_ = nullptr;
};
