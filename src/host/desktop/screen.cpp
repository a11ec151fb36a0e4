// The desktop's screen, one of three chosen when the program sets its
// graphics mode: the SDL window (window_sdl.cpp) where there is a display;
// the terminal (host/terminal/) with --terminal, or where there is no display
// and the player was started from a terminal (standard input and output);
// none at all with --headless, where the run says on standard error which
// song it plays. The window operations of window.h, which the output table
// and the live world's event pump call, reach whichever it is.
#include <cstdio>
#include <string>

#include "host/desktop/window_sdl.h"
#include "host/shared/terminal.h"
#include "host/shared/window.h"
#include "machine/settings.h"

namespace {

enum class Screen { none, window, terminal, headless };
Screen shown = Screen::none;
std::string title;   // the song's, UTF-8

void say_playing() {
    std::fprintf(stderr, "kavel: playing %s\n", title.empty() ? "a song without a title" : title.c_str());
    std::fflush(stderr);
}

}  // namespace

bool window_open(const HostSettings& settings, std::string& why) {
    if (shown != Screen::none) return true;
    if (settings.headless) {
        shown = Screen::headless;
        say_playing();
        return true;
    }
    if (!settings.terminal && sdl_window_open(settings, why)) {
        shown = Screen::window;
        return true;
    }
    if (!settings.terminal && !terminal_available()) {
        why += "; --headless plays without one";
        return false;
    }
    if (!terminal_open(settings, why)) return false;
    shown = Screen::terminal;
    return true;
}

void window_close() {
    if (shown == Screen::window) sdl_window_close();
    if (shown == Screen::terminal) terminal_close();
    shown = Screen::none;
}

void window_poll() {
    if (shown == Screen::window) sdl_window_poll();
    else if (shown == Screen::terminal) terminal_poll();
}

void window_set_title(const char* text) {
    sdl_window_set_title(text);
    title = text;
    if (shown == Screen::headless) say_playing();
}
