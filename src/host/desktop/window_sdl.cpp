// The window (SDL2) that shows the virtual VGA and takes the keyboard.
//
// Picture: the four planes through the palette, at a whole-number scale (the
// largest that fits the desktop unless --scale=N), letterboxed in a resizable
// window; --fullscreen or F11 (a key the program does not use) for the whole
// screen. A new picture is presented only when the planes changed, and at
// most once per display refresh: the present never waits for the vertical
// retrace, so the main loop is never held up and the tick, on its own thread,
// is never touched at all. The picture is drawn into the window's own surface
// (shared memory with the X server), and only the rectangles whose planes
// changed are scaled and sent: no OpenGL, which on a machine without a GPU is
// a software rasteriser that would redraw the whole scaled window each time.
// SDL itself is loaded when the first window opens.
//
// Keys: keys_sdl.cpp turns SDL's key and text events into BIOS key words for
// keyboard_push.
//
// Mouse: the wheel and the left button go to the mouse driver with the
// screen's pixel row under the pointer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/desktop/keys_sdl.h"
#include "host/desktop/window_sdl.h"
#include "host/desktop/libraries.h"
#include "host/shared/window.h"
#include "host/desktop/window_icon.h"
#include "host/desktop/window_x11.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"

namespace {

constexpr uint32_t default_frame_ms = 16;
constexpr int decoration_margin = 48;   // room for the window's title bar when fitting the desktop

struct HostWindow {
    SDL_Window* window = nullptr;
    uint32_t shown_generation = 0;
    bool dirty = true;              // show again even if the planes did not change (exposed, resized)
    uint64_t last_present_ms = 0;
    uint32_t frame_ms = default_frame_ms;
    bool fullscreen = false;

    KeyState keys;
};

HostWindow host;
// Outside the window's state: set before the window opens, kept after it closes.
char title[text_utf8_max_cells * 4 + 16] = "KAVEL";
const SdlLibrary* sdl = nullptr;

void toggle_fullscreen() {
    host.fullscreen = !host.fullscreen;
    sdl->SDL_SetWindowFullscreen(host.window, host.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    host.dirty = true;
}

// What a key event gave: the BIOS key words into the keyboard buffer.
void take_keys(const KeyStep& step) {
    if (step.toggle_fullscreen) toggle_fullscreen();
    for (int i = 0; i < step.count; ++i) keyboard_push(step.keys[i].word, step.keys[i].shift);
}

// ---- Picture ------------------------------------------------------------------

// Each bit of a plane byte spread to the lowest bit of one byte of eight, the
// leftmost pixel first, so that four lookups give eight 4-bit pixels at once.
constexpr auto make_spread() {
    std::array<uint64_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int bit = 0; bit < 8; ++bit)
            if (v & (0x80 >> bit)) t[v] |= uint64_t(1) << (8 * bit);
    return t;
}
constexpr std::array<uint64_t, 256> spread = make_spread();

// The planes and palette as last presented: only what differs is drawn again.
uint8_t shown_planes[plane_count][screen_height][plane_row_bytes];
uint8_t shown_rgb[16][3];
constexpr int max_rects = 32;

// Where the screen lies in a window of w x h: a whole-number scale, centred,
// or (a window smaller than the screen) shrunk to fit.
struct Layout {
    int scale = 1;   // 0: shrunk
    SDL_Rect dst{};
};

Layout layout_for(int w, int h) {
    Layout l;
    l.scale = std::min(w / screen_width, h / screen_height);
    if (l.scale >= 1) {
        l.dst.w = screen_width * l.scale;
        l.dst.h = screen_height * l.scale;
    } else {
        double f = std::min(double(w) / screen_width, double(h) / screen_height);
        l.dst.w = std::max(1, int(screen_width * f));
        l.dst.h = std::max(1, int(screen_height * f));
    }
    l.dst.x = (w - l.dst.w) / 2;
    l.dst.y = (h - l.dst.h) / 2;
    return l;
}

// The eight 4-bit pixels of byte b of row y of the planes, one a byte, the
// leftmost in the lowest.
uint64_t byte_pixels(int y, int b) {
    return spread[vga_planes[0][y][b]] | spread[vga_planes[1][y][b]] << 1 | spread[vga_planes[2][y][b]] << 2 |
           spread[vga_planes[3][y][b]] << 3;
}

// The 4-bit pixels of row y, bytes b0..b1 of the planes (8 pixels each).
void row_pixels(int y, int b0, int b1, uint8_t* out) {
    for (int b = b0; b <= b1; ++b) {
        const uint64_t pixels = byte_pixels(y, b);
        std::memcpy(out + 8 * (b - b0), &pixels, 8);
    }
}

// Bytes b0..b1 of row y through the palette, each pixel s window pixels wide
// (S: the same scale known when compiled, 0 when it is not).
template <int S>
void widen_row(int s, int y, int b0, int b1, const uint32_t* colours, uint32_t* out) {
    const int width = S ? S : s;
    for (int b = b0; b <= b1; ++b) {
        uint64_t pixels = byte_pixels(y, b);
        for (int x = 0; x < 8; ++x, pixels >>= 8) {
            const uint32_t c = colours[pixels & 0x0F];
            for (int k = 0; k < width; ++k) *out++ = c;
        }
    }
}

void widen_row(int s, int y, int b0, int b1, const uint32_t* colours, uint32_t* out) {
    switch (s) {
    case 1: return widen_row<1>(s, y, b0, b1, colours, out);
    case 2: return widen_row<2>(s, y, b0, b1, colours, out);
    case 3: return widen_row<3>(s, y, b0, b1, colours, out);
    case 4: return widen_row<4>(s, y, b0, b1, colours, out);
    default: return widen_row<0>(s, y, b0, b1, colours, out);
    }
}

// Draws rows y0..y1, bytes b0..b1, at a whole-number scale into a 32-bit
// surface; each pixel becomes a square of scale x scale.
void draw_scaled(SDL_Surface* surface, const Layout& l, const uint32_t* colours, int y0, int y1,
                 int b0, int b1) {
    const int s = l.scale;
    const size_t bytes = size_t(b1 - b0 + 1) * 8 * s * 4;
    for (int y = y0; y <= y1; ++y) {
        auto* line = static_cast<uint8_t*>(surface->pixels) + (l.dst.y + y * s) * surface->pitch;
        uint32_t* out = reinterpret_cast<uint32_t*>(line) + l.dst.x + b0 * 8 * s;
        widen_row(s, y, b0, b1, colours, out);
        for (int k = 1; k < s; ++k)
            std::memcpy(reinterpret_cast<uint8_t*>(out) + k * surface->pitch, out, bytes);
    }
}

// A window smaller than the screen: every window pixel takes the screen
// pixel under its centre.
void draw_shrunk(SDL_Surface* surface, const Layout& l, const uint32_t* colours) {
    uint8_t pixels[screen_width];
    for (int dy = 0; dy < l.dst.h; ++dy) {
        const int y = int((int64_t(2 * dy + 1) * screen_height) / (2 * l.dst.h));
        row_pixels(y, 0, plane_row_bytes - 1, pixels);
        auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(surface->pixels) +
                                                (l.dst.y + dy) * surface->pitch) + l.dst.x;
        for (int dx = 0; dx < l.dst.w; ++dx)
            out[dx] = colours[pixels[(int64_t(2 * dx + 1) * screen_width) / (2 * l.dst.w)]];
    }
}

bool same_row_bytes(int y, int b) {
    for (int p = 0; p < plane_count; ++p)
        if (shown_planes[p][y][b] != vga_planes[p][y][b]) return false;
    return true;
}

// Whether row y differs from what was shown, and then its first and last
// changed byte.
bool row_changed(int y, int& first, int& last) {
    int p = 0;
    while (p < plane_count && std::memcmp(shown_planes[p][y], vga_planes[p][y], plane_row_bytes) == 0) ++p;
    if (p == plane_count) return false;
    first = 0;
    while (same_row_bytes(y, first)) ++first;
    last = plane_row_bytes - 1;
    while (same_row_bytes(y, last)) --last;
    return true;
}

// Rows y0..y1-1 are shown as the planes hold them now.
void keep_shown(int y0, int y1) {
    for (int p = 0; p < plane_count; ++p)
        std::memcpy(shown_planes[p][y0], vga_planes[p][y0], size_t(y1 - y0) * plane_row_bytes);
}

void present() {
    SDL_Surface* surface = sdl->SDL_GetWindowSurface(host.window);
    if (!surface) return;
    if (surface->format->BytesPerPixel != 4) {
        // 32-bit pixels only: any X or Wayland desktop of today gives them.
        host.dirty = false;
        return;
    }
    uint8_t rgb[16][3];
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) {
        vga_palette_entry(i, rgb[i]);
        colours[i] = sdl->SDL_MapRGB(surface->format, rgb[i][0], rgb[i][1], rgb[i][2]);
    }
    const Layout l = layout_for(surface->w, surface->h);
    const bool all = host.dirty || l.scale == 0 || std::memcmp(rgb, shown_rgb, sizeof rgb) != 0;
    std::memcpy(shown_rgb, rgb, sizeof rgb);
    host.shown_generation = vga_generation();
    host.dirty = false;

    // The bands of rows that changed, each with the columns that changed in it.
    SDL_Rect rects[max_rects];
    int count = 0;
    const bool locked = SDL_MUSTLOCK(surface);
    if (locked && sdl->SDL_LockSurface(surface) != 0) {
        host.dirty = true;   // drawn whole next time
        return;
    }
    if (all) {
        sdl->SDL_FillRect(surface, nullptr, sdl->SDL_MapRGB(surface->format, 0, 0, 0));
        if (l.scale == 0) draw_shrunk(surface, l, colours);
        else draw_scaled(surface, l, colours, 0, screen_height - 1, 0, plane_row_bytes - 1);
    } else {
        int y = 0;
        while (y < screen_height) {
            int b0 = plane_row_bytes, b1 = -1, y1 = y;
            for (int first, last; y1 < screen_height && row_changed(y1, first, last); ++y1) {
                b0 = std::min(b0, first);
                b1 = std::max(b1, last);
            }
            if (b1 < 0) {
                ++y;
                continue;
            }
            draw_scaled(surface, l, colours, y, y1 - 1, b0, b1);
            keep_shown(y, y1);
            SDL_Rect r{l.dst.x + b0 * 8 * l.scale, l.dst.y + y * l.scale, (b1 - b0 + 1) * 8 * l.scale,
                       (y1 - y) * l.scale};
            if (count < max_rects) rects[count++] = r;
            else {   // many small changes: one rectangle around them all
                SDL_Rect& u = rects[max_rects - 1];
                int x0 = std::min(u.x, r.x), yy0 = std::min(u.y, r.y);
                int x1 = std::max(u.x + u.w, r.x + r.w), yy1 = std::max(u.y + u.h, r.y + r.h);
                u = {x0, yy0, x1 - x0, yy1 - yy0};
            }
            y = y1;
        }
    }
    if (locked) sdl->SDL_UnlockSurface(surface);
    if (all) {
        keep_shown(0, screen_height);
        sdl->SDL_UpdateWindowSurface(host.window);
    } else if (count > 0) {
        sdl->SDL_UpdateWindowSurfaceRects(host.window, rects, count);
    }
}

// The icon the desktop shows for the window (its title bar, the task bar,
// the switcher): the program's own, built in.
void set_icon() {
    SDL_Surface* icon = sdl->SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint8_t*>(window_icon_rgba), window_icon_width, window_icon_height, 32, window_icon_width * 4,
        SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    sdl->SDL_SetWindowIcon(host.window, icon);   // SDL keeps a copy of its own
    sdl->SDL_FreeSurface(icon);
}

// Gives the video subsystem back; SDL itself only when nothing else of it is in use.
void quit_video() {
    sdl_quit_subsystem(SDL_INIT_VIDEO);
}

void close_all() {
    if (host.window) sdl->SDL_DestroyWindow(host.window);
    host = HostWindow{};
    quit_video();
}

}  // namespace

bool sdl_window_open(const HostSettings& settings, std::string& why) {
    if (host.window) return true;
    const char* missing = "";
    sdl = sdl_library(&missing);
    if (!sdl) {
        why = std::string("cannot open a window (") + missing + "); --offline runs without one";
        return false;
    }
    // The program has its own SIGINT and SIGTERM handling.
    sdl->SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // With no window system SDL would fall back to its invisible "offscreen"
    // driver, and the song would play to a screen nobody sees. Only a driver
    // asked for by name (SDL_VIDEODRIVER) is taken as it is.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    bool driver_asked = set("SDL_VIDEODRIVER");
    if (!driver_asked && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        why = "no display available (DISPLAY not set); --offline runs without one";
        return false;
    }
    // Only the window systems named by the environment are tried, so that a
    // missing one says so in one line.
    if (!driver_asked) sdl->SDL_SetHint(SDL_HINT_VIDEODRIVER, set("WAYLAND_DISPLAY") ? "x11,wayland" : "x11");
    if (sdl_init_subsystem(SDL_INIT_VIDEO) != 0) {
        if (!driver_asked && !set("WAYLAND_DISPLAY"))
            why = std::string("no display available (cannot reach X display ") + std::getenv("DISPLAY") +
                  "); --offline runs without one";
        else
            why = std::string("no display available (") + sdl->SDL_GetError() + "); --offline runs without one";
        quit_video();
        return false;
    }
    const char* driver = sdl->SDL_GetCurrentVideoDriver();
    if (!driver_asked && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        why = "no display available (no window system answered); --offline runs without one";
        quit_video();
        return false;
    }
    // On X the window's own pixels, in memory shared with the server, never
    // an OpenGL texture behind them. Wayland has no such surface of its own:
    // SDL gives it one through the GPU.
    if (driver && std::strcmp(driver, "x11") == 0) sdl->SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");

    int scale = settings.scale;
    SDL_DisplayMode mode{};
    bool have_mode = sdl->SDL_GetCurrentDisplayMode(0, &mode) == 0;
    if (scale <= 0) {
        SDL_Rect usable{0, 0, screen_width, screen_height};
        if (sdl->SDL_GetDisplayUsableBounds(0, &usable) != 0 && have_mode) usable = {0, 0, mode.w, mode.h};
        int sx = usable.w / screen_width, sy = (usable.h - decoration_margin) / screen_height;
        scale = sx < sy ? sx : sy;
        if (scale < 1) scale = 1;
    }
    if (have_mode && mode.refresh_rate > 0) host.frame_ms = uint32_t(1000 / mode.refresh_rate);
    if (host.frame_ms < 1) host.frame_ms = 1;

    host.fullscreen = settings.fullscreen;
    uint32_t flags = SDL_WINDOW_RESIZABLE | (host.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    host.window = sdl->SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   screen_width * scale, screen_height * scale, flags);
    if (!host.window || !sdl->SDL_GetWindowSurface(host.window)) {
        why = std::string("cannot open a window (") + sdl->SDL_GetError() + "); --offline runs without one";
        close_all();
        return false;
    }
    window_x11_set_title(host.window, title);
    set_icon();
    sdl->SDL_SetWindowMinimumSize(host.window, screen_width / 2, screen_height / 2);
    sdl->SDL_StartTextInput();
    sdl->SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    host.dirty = true;
    return true;
}

void sdl_window_close() {
    if (!host.window) return;
    sdl->SDL_StopTextInput();
    close_all();
}

// The screen's pixel row under a window row (-1 outside the picture).
int screen_row(int window_y) {
    SDL_Surface* surface = sdl->SDL_GetWindowSurface(host.window);
    int window_w = 0, window_h = 0;
    sdl->SDL_GetWindowSize(host.window, &window_w, &window_h);
    if (!surface || window_h <= 0) return -1;
    const Layout l = layout_for(surface->w, surface->h);
    const int y = int(int64_t(window_y) * surface->h / window_h) - l.dst.y;
    return y < 0 || y >= l.dst.h ? -1 : int(int64_t(y) * screen_height / l.dst.h);
}

void sdl_window_poll() {
    if (!host.window) return;
    SDL_Event e;
    while (sdl->SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            machine_request_end_of_list();
            break;
        case SDL_DROPFILE:
            // A song dropped on the window: this one ends, that one plays next.
            if (e.drop.file) machine_song_dropped(e.drop.file);
            sdl->SDL_free(e.drop.file);
            break;
        case SDL_KEYDOWN:
            keyboard_set_shift(e.key.keysym.mod & KMOD_SHIFT);
            take_keys(key_step(host.keys, e, false));
            break;
        case SDL_KEYUP:
            keyboard_set_shift(e.key.keysym.mod & KMOD_SHIFT);
            break;
        case SDL_TEXTINPUT:
            take_keys(key_step(host.keys, e, (sdl->SDL_GetModState() & KMOD_SHIFT) != 0));
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.y != 0) {
                const bool up = (e.wheel.y > 0) != (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED);
                int x = 0, y = 0;
                sdl->SDL_GetMouseState(&x, &y);
                // One line a notch; a fast turn brings several at once.
                const int notches = e.wheel.y < 0 ? -e.wheel.y : e.wheel.y;
                for (int i = 0; i < notches && i < mouse_buffer_size; ++i) {
                    mouse_push(up ? MouseAction::wheel_up : MouseAction::wheel_down, screen_row(y),
                               (sdl->SDL_GetModState() & KMOD_SHIFT) != 0);
                }
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                mouse_push(MouseAction::click, screen_row(e.button.y), (sdl->SDL_GetModState() & KMOD_SHIFT) != 0);
            }
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keyboard_set_shift(false);
            else host.dirty = true;   // exposed, resized, restored: show the picture again
            break;
        default:
            break;
        }
    }
    if (!host.dirty && vga_generation() == host.shown_generation) return;
    uint64_t now = sdl->SDL_GetTicks64();
    if (now - host.last_present_ms < host.frame_ms) return;
    host.last_present_ms = now;
    present();
}

void sdl_window_set_title(const char* text) {
    if (*text) std::snprintf(title, sizeof title, "KAVEL - %s", text);
    else std::snprintf(title, sizeof title, "KAVEL");
    if (!host.window) return;
    sdl->SDL_SetWindowTitle(host.window, title);
    window_x11_set_title(host.window, title);
}

const char* window_title() { return title; }

bool window_presented() { return host.window && !host.dirty && vga_generation() == host.shown_generation; }

bool window_pixels(std::vector<uint32_t>& rgb, int& width, int& height) {
    if (!host.window) return false;
    SDL_Surface* surface = sdl->SDL_GetWindowSurface(host.window);
    if (!surface || surface->format->BytesPerPixel != 4) return false;
    width = surface->w;
    height = surface->h;
    rgb.resize(size_t(width) * height);
    const SDL_PixelFormat* f = surface->format;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                            y * surface->pitch);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            const uint32_t r = (p & f->Rmask) >> f->Rshift, g = (p & f->Gmask) >> f->Gshift,
                           b = (p & f->Bmask) >> f->Bshift;
            rgb[size_t(y) * width + x] = r << 16 | g << 8 | b;
        }
    }
    return true;
}

bool window_drop_file(const char* path) {
    if (!host.window) return false;
    SDL_Event e{};
    e.drop.type = SDL_DROPFILE;
    e.drop.file = sdl->SDL_strdup(path);
    e.drop.windowID = 0;
    return sdl->SDL_PushEvent(&e) >= 0;
}

bool window_press_key(const char* name) {
    if (!host.window) return false;
    const SDL_Scancode sc = sdl->SDL_GetScancodeFromName(name);
    if (sc == SDL_SCANCODE_UNKNOWN) return false;
    SDL_Event e{};
    e.key.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sdl->SDL_GetKeyFromScancode(sc);
    if (sdl->SDL_PushEvent(&e) < 0) return false;
    e.key.type = SDL_KEYUP;
    e.key.state = SDL_RELEASED;
    return sdl->SDL_PushEvent(&e) >= 0;
}
