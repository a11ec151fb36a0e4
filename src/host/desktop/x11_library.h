// The few calls of libX11 the window makes itself, beside SDL, on an X
// display: SDL gives the window's Display and Window, and libX11 (which SDL
// has already loaded for its x11 driver) is opened again by its run-time
// name, so that nothing links it. Only the window's X11 side includes this:
// Xlib's names (None, Status, Window ...) stay out of the rest of the host.
#pragma once

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define KAVEL_X11_FUNCTIONS(X) X(Xutf8TextListToTextProperty) X(XSetTextProperty) X(XFree) X(XFlush)

struct X11Library {
#define KAVEL_X11_FUNCTION(name) decltype(&::name) name = nullptr;
    KAVEL_X11_FUNCTIONS(KAVEL_X11_FUNCTION)
#undef KAVEL_X11_FUNCTION
    decltype(&::SDL_GetWindowWMInfo) SDL_GetWindowWMInfo = nullptr;   // from SDL's own table
};

// Loads libX11 (and SDL first) on the first call; nullptr, with the reason
// in why, when either is missing.
const X11Library* x11_library(const char** why = nullptr);
