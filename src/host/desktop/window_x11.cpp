// The window's X11 side. SDL writes the title's UTF-8 bytes into WM_NAME as
// they are and calls them STRING, which is ISO Latin-1: a legacy window
// manager shows mojibake for anything beyond ASCII. libX11 encodes UTF-8
// text by itself (Latin-1 as STRING, the rest as COMPOUND_TEXT) in any
// locale, the C locale included.
#include "host/desktop/window_x11.h"

#include <cstring>

#include "host/desktop/libraries.h"
#include "host/desktop/x11_library.h"

void window_x11_set_title(SDL_Window* window, const char* utf8) {
    const SdlLibrary* sdl = sdl_library();
    const char* driver = sdl ? sdl->SDL_GetCurrentVideoDriver() : nullptr;
    if (!window || !driver || std::strcmp(driver, "x11") != 0) return;   // Wayland names windows in UTF-8 only
    const X11Library* x = x11_library();
    if (!x) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!x->SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    char* list[] = {const_cast<char*>(utf8)};
    XTextProperty text{};
    // A character no encoding of the style holds comes out as the default
    // character and is counted in a positive result: the rest still stands.
    if (x->Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) < 0) return;
    x->XSetTextProperty(display, info.info.x11.window, &text, XA_WM_NAME);
    x->XFree(text.value);
    x->XFlush(display);
}
