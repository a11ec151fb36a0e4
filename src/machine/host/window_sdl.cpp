// The window (SDL2) that shows the virtual VGA and takes the keyboard.
//
// Picture: the four planes through the palette, at a whole-number scale (the
// largest that fits the desktop unless --scale=N), letterboxed in a resizable
// window; --fullscreen or F11 (a key the program does not use) for the whole
// screen. A new picture is presented only when the planes changed, and at
// most once per display refresh: the present never waits for the vertical
// retrace, so the main loop is never held up and the tick, on its own thread,
// is never touched at all.
//
// Keys: SDL's key and text events become BIOS key words (scan code * 256 +
// character) for keyboard_push. Keys without a character (ESC, TAB, Enter,
// the grey keys with character 0xE0, the function keys with character 0) come
// from the key events; printable characters come from the text events, as
// typed on the user's layout, with the scan code that key has on a US
// keyboard. Shift with the digit keys 1..8 gives the digit with shift held on
// any layout, since the program picks tracks 11..18 with them.
//
// Mouse: the wheel and the left button go to the mouse driver with the
// screen's pixel row under the pointer.
#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/host/window.h"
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
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t shown_generation = 0;
    bool dirty = true;              // show again even if the planes did not change (exposed, resized)
    uint64_t last_present_ms = 0;
    uint32_t frame_ms = default_frame_ms;
    bool fullscreen = false;

    uint8_t pending_scan = 0;       // scan code of a key pad key whose character follows as text
    bool swallow_text = false;      // the key already went in; drop the text SDL makes of it
    bool text_pending = false;      // a key went down whose character follows as text
    bool text_shift = false;        // shift as it was when that key went down
};

HostWindow host;
// Outside the window's state: set before the window opens, kept after it closes.
char title[text_utf8_max_cells * 4 + 16] = "KAVEL";
uint32_t frame_pixels[screen_height * screen_width];

// ---- Keys -------------------------------------------------------------------

// The scan code of a character on a US keyboard, where the program's key table
// was made (0 for characters that have no key).
uint8_t us_scan_code(char c) {
    struct Row {
        const char* plain;
        const char* shifted;
        uint8_t first_scan;
    };
    static const Row rows[] = {
        {"1234567890-=", "!@#$%^&*()_+", 0x02},
        {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
        {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
        {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
    };
    if (c == ' ') return 0x39;
    for (const Row& r : rows) {
        if (const char* p = std::strchr(r.plain, c)) return uint8_t(r.first_scan + (p - r.plain));
        if (const char* p = std::strchr(r.shifted, c)) return uint8_t(r.first_scan + (p - r.shifted));
    }
    return 0;
}

// Keys whose BIOS word does not depend on the layout: the whole word, or 0.
uint16_t fixed_key(SDL_Scancode sc, uint16_t mod) {
    bool shift = mod & KMOD_SHIFT;
    bool num_lock = mod & KMOD_NUM;
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x011B;
    case SDL_SCANCODE_TAB: return shift ? 0x0F00 : 0x0F09;   // as the BIOS gives back-tab
    case SDL_SCANCODE_RETURN: return 0x1C0D;
    case SDL_SCANCODE_KP_ENTER: return 0xE00D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E08;
    // The grey keys of the enhanced keyboard: character 0xE0.
    case SDL_SCANCODE_HOME: return 0x47E0;
    case SDL_SCANCODE_UP: return 0x48E0;
    case SDL_SCANCODE_PAGEUP: return 0x49E0;
    case SDL_SCANCODE_LEFT: return 0x4BE0;
    case SDL_SCANCODE_RIGHT: return 0x4DE0;
    case SDL_SCANCODE_END: return 0x4FE0;
    case SDL_SCANCODE_DOWN: return 0x50E0;
    case SDL_SCANCODE_PAGEDOWN: return 0x51E0;
    case SDL_SCANCODE_INSERT: return 0x52E0;
    case SDL_SCANCODE_DELETE: return 0x53E0;
    default: break;
    }
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
        int n = sc - SDL_SCANCODE_F1;
        return uint16_t((shift ? 0x54 + n : 0x3B + n) << 8);   // character 0
    }
    if (!num_lock) {
        // The number pad as cursor keys: the same scan codes with character 0.
        switch (sc) {
        case SDL_SCANCODE_KP_7: return 0x4700;
        case SDL_SCANCODE_KP_8: return 0x4800;
        case SDL_SCANCODE_KP_9: return 0x4900;
        case SDL_SCANCODE_KP_4: return 0x4B00;
        case SDL_SCANCODE_KP_6: return 0x4D00;
        case SDL_SCANCODE_KP_1: return 0x4F00;
        case SDL_SCANCODE_KP_2: return 0x5000;
        case SDL_SCANCODE_KP_3: return 0x5100;
        case SDL_SCANCODE_KP_0: return 0x5200;
        case SDL_SCANCODE_KP_PERIOD: return 0x5300;
        default: break;
        }
    }
    return 0;
}

// The scan code of a number pad key that types a character (num lock on).
uint8_t keypad_scan(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    default: return 0;
    }
}

void toggle_fullscreen() {
    host.fullscreen = !host.fullscreen;
    SDL_SetWindowFullscreen(host.window, host.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    host.dirty = true;
}

void key_down(const SDL_KeyboardEvent& e) {
    SDL_Scancode sc = e.keysym.scancode;
    uint16_t mod = e.keysym.mod;
    bool shift = mod & KMOD_SHIFT;
    host.pending_scan = 0;
    host.swallow_text = false;
    host.text_pending = false;
    if (sc == SDL_SCANCODE_F11) {
        if (!e.repeat) toggle_fullscreen();
        return;
    }
    if (uint16_t key = fixed_key(sc, mod)) {
        keyboard_push(key, shift);
        return;
    }
    if (shift && sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_8) {
        int n = sc - SDL_SCANCODE_1;
        keyboard_push(uint16_t((0x02 + n) << 8 | ('1' + n)), true);
        host.swallow_text = true;
        return;
    }
    if ((mod & KMOD_CTRL) && e.keysym.sym >= SDLK_a && e.keysym.sym <= SDLK_z) {
        // Control with a letter: the control character, as the BIOS gives it.
        char letter = char(e.keysym.sym);
        keyboard_push(uint16_t(us_scan_code(letter) << 8 | (letter - 'a' + 1)), shift);
        host.swallow_text = true;
        return;
    }
    host.pending_scan = keypad_scan(sc);
    host.text_pending = true;
    host.text_shift = shift;
}

void text_input(const char* text) {
    if (host.swallow_text) {
        host.swallow_text = false;
        return;
    }
    // The events are read in a batch: the modifier state SDL holds now may be
    // that of a later event, so the key's own state is used.
    bool shift = host.text_pending ? host.text_shift : (SDL_GetModState() & KMOD_SHIFT) != 0;
    host.text_pending = false;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (*p < 0x20 || *p > 0x7E) continue;   // only the characters a PC/AT key types
        uint8_t scan = host.pending_scan ? host.pending_scan : us_scan_code(char(*p));
        host.pending_scan = 0;
        keyboard_push(uint16_t(scan << 8 | *p), shift);
    }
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

// The planes and palette as last presented: only rows that differ are turned
// into pixels again and sent to the texture.
uint8_t shown_planes[plane_count][screen_height][plane_row_bytes];
uint32_t shown_colours[16];

// Where the picture lies in the renderer's output: the largest whole-number
// scale that fits, centred.
SDL_Rect picture_rect() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(host.renderer, &w, &h);
    int scale = w / screen_width < h / screen_height ? w / screen_width : h / screen_height;
    SDL_Rect dst;
    if (scale >= 1) {
        dst.w = screen_width * scale;
        dst.h = screen_height * scale;
    } else {
        // Smaller than the screen itself: shrink to fit rather than cut.
        double f = double(w) / screen_width < double(h) / screen_height ? double(w) / screen_width
                                                                        : double(h) / screen_height;
        dst.w = int(screen_width * f);
        dst.h = int(screen_height * f);
    }
    dst.x = (w - dst.w) / 2;
    dst.y = (h - dst.h) / 2;
    return dst;
}

void present() {
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) {
        uint8_t rgb[3];
        vga_palette_entry(i, rgb);
        colours[i] = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    bool all_rows = host.dirty || std::memcmp(colours, shown_colours, sizeof colours) != 0;
    std::memcpy(shown_colours, colours, sizeof colours);
    host.shown_generation = vga_generation();
    host.dirty = false;
    int first = screen_height, last = -1;
    for (int y = 0; y < screen_height; ++y) {
        bool same = !all_rows;
        for (int p = 0; p < plane_count && same; ++p)
            same = std::memcmp(shown_planes[p][y], vga_planes[p][y], plane_row_bytes) == 0;
        if (same) continue;
        if (first > y) first = y;
        last = y;
        uint32_t* out = frame_pixels + y * screen_width;
        for (int b = 0; b < plane_row_bytes; ++b) {
            uint64_t pixels = spread[vga_planes[0][y][b]] | spread[vga_planes[1][y][b]] << 1 |
                              spread[vga_planes[2][y][b]] << 2 | spread[vga_planes[3][y][b]] << 3;
            for (int i = 0; i < 8; ++i) *out++ = colours[(pixels >> (8 * i)) & 0x0F];
        }
        for (int p = 0; p < plane_count; ++p)
            std::memcpy(shown_planes[p][y], vga_planes[p][y], plane_row_bytes);
    }
    if (last >= 0) {
        SDL_Rect rows{0, first, screen_width, last - first + 1};
        SDL_UpdateTexture(host.texture, &rows, frame_pixels + first * screen_width, screen_width * 4);
    }

    const SDL_Rect dst = picture_rect();
    SDL_SetRenderDrawColor(host.renderer, 0, 0, 0, 255);
    SDL_RenderClear(host.renderer);
    SDL_RenderCopy(host.renderer, host.texture, nullptr, &dst);
    SDL_RenderPresent(host.renderer);
}

// Gives the video subsystem back; SDL itself only when nothing else of it is in use.
void quit_video() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void close_all() {
    if (host.texture) SDL_DestroyTexture(host.texture);
    if (host.renderer) SDL_DestroyRenderer(host.renderer);
    if (host.window) SDL_DestroyWindow(host.window);
    host = HostWindow{};
    quit_video();
}

}  // namespace

bool window_open(const HostSettings& settings, std::string& why) {
    if (host.window) return true;
    // The program has its own SIGINT and SIGTERM handling.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Where OpenGL is Mesa's software rasterizer (no GPU, a virtual display),
    // one thread draws a 640 x 480 texture as fast as sixteen and wakes only
    // itself at each present. A setting of the user's own is kept.
    setenv("LP_NUM_THREADS", "1", 0);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");   // sharp pixels at every scale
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
    if (!driver_asked) SDL_SetHint(SDL_HINT_VIDEODRIVER, set("WAYLAND_DISPLAY") ? "x11,wayland" : "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!driver_asked && !set("WAYLAND_DISPLAY"))
            why = std::string("no display available (cannot reach X display ") + std::getenv("DISPLAY") +
                  "); --offline runs without one";
        else
            why = std::string("no display available (") + SDL_GetError() + "); --offline runs without one";
        quit_video();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_asked && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        why = "no display available (no window system answered); --offline runs without one";
        quit_video();
        return false;
    }

    int scale = settings.scale;
    SDL_DisplayMode mode{};
    bool have_mode = SDL_GetCurrentDisplayMode(0, &mode) == 0;
    if (scale <= 0) {
        SDL_Rect usable{0, 0, screen_width, screen_height};
        if (SDL_GetDisplayUsableBounds(0, &usable) != 0 && have_mode) usable = {0, 0, mode.w, mode.h};
        int sx = usable.w / screen_width, sy = (usable.h - decoration_margin) / screen_height;
        scale = sx < sy ? sx : sy;
        if (scale < 1) scale = 1;
    }
    if (have_mode && mode.refresh_rate > 0) host.frame_ms = uint32_t(1000 / mode.refresh_rate);
    if (host.frame_ms < 1) host.frame_ms = 1;

    host.fullscreen = settings.fullscreen;
    uint32_t flags = SDL_WINDOW_RESIZABLE | (host.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    host.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   screen_width * scale, screen_height * scale, flags);
    if (host.window) {
        host.renderer = SDL_CreateRenderer(host.window, -1, SDL_RENDERER_ACCELERATED);
        if (!host.renderer) host.renderer = SDL_CreateRenderer(host.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (host.renderer)
        host.texture = SDL_CreateTexture(host.renderer, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height);
    if (!host.texture) {
        why = std::string("cannot open a window (") + SDL_GetError() + "); --offline runs without one";
        close_all();
        return false;
    }
    SDL_SetWindowMinimumSize(host.window, screen_width / 2, screen_height / 2);
    SDL_StartTextInput();
    host.dirty = true;
    return true;
}

void window_close() {
    if (!host.window) return;
    SDL_StopTextInput();
    close_all();
}

// The screen's pixel row under a window row (-1 outside the picture).
int screen_row(int window_y) {
    int window_w = 0, window_h = 0, output_w = 0, output_h = 0;
    SDL_GetWindowSize(host.window, &window_w, &window_h);
    SDL_GetRendererOutputSize(host.renderer, &output_w, &output_h);
    const SDL_Rect dst = picture_rect();
    if (window_h <= 0 || dst.h <= 0) return -1;
    const int y = int(int64_t(window_y) * output_h / window_h) - dst.y;
    return y < 0 || y >= dst.h ? -1 : int(int64_t(y) * screen_height / dst.h);
}

void window_poll() {
    if (!host.window) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            keyboard_request_quit();
            break;
        case SDL_KEYDOWN:
            keyboard_set_shift(e.key.keysym.mod & KMOD_SHIFT);
            key_down(e.key);
            break;
        case SDL_KEYUP:
            keyboard_set_shift(e.key.keysym.mod & KMOD_SHIFT);
            break;
        case SDL_TEXTINPUT:
            text_input(e.text.text);
            break;
        case SDL_MOUSEWHEEL:
            if (e.wheel.y != 0) {
                const bool up = (e.wheel.y > 0) != (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED);
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                mouse_push(up ? MouseAction::wheel_up : MouseAction::wheel_down, screen_row(y),
                           (SDL_GetModState() & KMOD_SHIFT) != 0);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                mouse_push(MouseAction::click, screen_row(e.button.y), (SDL_GetModState() & KMOD_SHIFT) != 0);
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
    uint64_t now = SDL_GetTicks64();
    if (now - host.last_present_ms < host.frame_ms) return;
    host.last_present_ms = now;
    present();
}

void window_set_title(const char* text) {
    if (*text) std::snprintf(title, sizeof title, "KAVEL - %s", text);
    else std::snprintf(title, sizeof title, "KAVEL");
    if (host.window) SDL_SetWindowTitle(host.window, title);
}

const char* window_title() { return title; }
