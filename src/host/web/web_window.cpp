// The page's window: the canvas that shows the virtual VGA, and the page's
// keys and mouse.
//
// The page's script asks for a picture once an animation frame
// (kavel_frame): the four planes through the palette into RGBA, only when
// they changed. Its key and mouse events come in as they happen, while the
// program sleeps between ticks, and become the same BIOS key words as the
// desktop window's (scan code * 256 + character, 0xE0 for the grey keys,
// with the scan code a US keyboard has for the character typed).
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/shared/window.h"
#include "machine/bios_keys.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"

namespace {

struct Canvas {
    bool open = false;
    uint32_t generation = 0;
    bool drawn = false;
    std::string title;
};

Canvas canvas;
alignas(4) uint8_t rgba[screen_height][screen_width][4];
// Where the page writes the name of a key before kavel_key (a call with a
// string would allocate on the program's stack, which may be put away in a
// sleep at that moment).
char key_name[32];

EM_JS(int, kavel_js_has_canvas, (), { return Module.kavelHost && Module.kavelHost.canvas ? 1 : 0; });
EM_JS(void, kavel_js_title, (const char* text), {
    if (Module.kavelHost && Module.kavelHost.title) Module.kavelHost.title(UTF8ToString(text));
});

// A key without a character, by the page's name for it (KeyboardEvent.key).
uint16_t named_key(const char* name, bool shift) {
    static const struct {
        const char* name;
        PcKey key;
    } keys[] = {
        {"Escape", PcKey::esc},        {"Tab", PcKey::tab},          {"Enter", PcKey::enter},
        {"Backspace", PcKey::backspace}, {"Home", PcKey::home},      {"ArrowUp", PcKey::up},
        {"PageUp", PcKey::page_up},    {"ArrowLeft", PcKey::left},   {"ArrowRight", PcKey::right},
        {"End", PcKey::end},           {"ArrowDown", PcKey::down},   {"PageDown", PcKey::page_down},
        {"Insert", PcKey::insert},     {"Delete", PcKey::del},
    };
    for (const auto& k : keys)
        if (std::strcmp(name, k.name) == 0) return bios_key_word(k.key, shift);
    if (name[0] == 'F' && name[1] >= '1' && name[1] <= '9') return bios_function_key(std::atoi(name + 1), shift);
    return 0;
}

}  // namespace

bool window_open(const HostSettings&, std::string& why) {
    if (!kavel_js_has_canvas()) {
        why = "no display: this page has no canvas";
        return false;
    }
    canvas.open = true;
    canvas.drawn = false;
    kavel_js_title(canvas.title.c_str());
    return true;
}

void window_close() { canvas.open = false; }

// The page's events come in by themselves (kavel_key, kavel_mouse).
void window_poll() {}

void window_set_title(const char* text) {
    canvas.title = text;
    if (canvas.open) kavel_js_title(text);
}

const char* window_title() { return canvas.title.c_str(); }

bool window_pixels(std::vector<uint32_t>& rgb, int& width, int& height) {
    if (!canvas.drawn) return false;
    width = screen_width;
    height = screen_height;
    rgb.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = rgba[y][x];
            rgb[size_t(y) * width + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return true;
}

bool window_press_key(const char*) { return false; }

extern "C" {

// The picture for the page's canvas (640 x 480 RGBA), or 0 when the planes
// have not changed since the last one.
EMSCRIPTEN_KEEPALIVE const uint8_t* kavel_frame() {
    if (canvas.drawn && vga_generation() == canvas.generation) return nullptr;
    canvas.generation = vga_generation();
    // Each palette entry as the four bytes R, G, B, A of a pixel in memory.
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) {
        uint8_t rgb[3];
        vga_palette_entry(i, rgb);
        colours[i] = uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16 | 0xFF000000u;
    }
    // Eight pixels from one byte of each plane (bit 7 leftmost).
    for (int y = 0; y < screen_height; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(rgba[y][0]);
        for (int column = 0; column < plane_row_bytes; ++column) {
            const uint8_t p0 = vga_planes[0][y][column], p1 = vga_planes[1][y][column];
            const uint8_t p2 = vga_planes[2][y][column], p3 = vga_planes[3][y][column];
            for (int bit = 7; bit >= 0; --bit)
                *out++ = colours[(p0 >> bit & 1) | (p1 >> bit & 1) << 1 | (p2 >> bit & 1) << 2 | (p3 >> bit & 1) << 3];
        }
    }
    canvas.drawn = true;
    return &rgba[0][0][0];
}

// The buffer for the name of the key kavel_key takes (31 bytes and a 0).
EMSCRIPTEN_KEEPALIVE char* kavel_key_buffer() { return key_name; }

// A key went down on the page: key_name holds KeyboardEvent.key ("a", "A", "Escape",
// "ArrowUp", "F1"), digit the digit of the key's place on the keyboard
// (KeyboardEvent.code "Digit1": 1; 0 for other keys), so that shift with 1..8
// gives the digit with shift held on any layout, as the desktop does.
EMSCRIPTEN_KEEPALIVE void kavel_key(int digit, int shift, int ctrl) {
    key_name[sizeof key_name - 1] = 0;
    const char* key = key_name;
    if (uint16_t word = named_key(key, shift)) {
        keyboard_push(word, shift);
        return;
    }
    if (shift && bios_shifted_digit(digit)) {
        keyboard_push(bios_shifted_digit(digit), true);
        return;
    }
    if (std::strlen(key) != 1) return;   // a key that types nothing the PC/AT has
    const char c = key[0];
    if (ctrl && bios_control_letter(c)) {
        keyboard_push(bios_control_letter(c), shift);
        return;
    }
    // Only the characters a PC/AT key types.
    if (uint16_t word = bios_character_key(c)) keyboard_push(word, shift);
}

EMSCRIPTEN_KEEPALIVE void kavel_shift(int held) { keyboard_set_shift(held != 0); }

// The wheel turned (up: 1, down: -1) or the left button went down (0) at
// pixel row y of the screen.
EMSCRIPTEN_KEEPALIVE void kavel_mouse(int wheel, int y, int shift) {
    MouseAction action = wheel > 0 ? MouseAction::wheel_up : wheel < 0 ? MouseAction::wheel_down : MouseAction::click;
    mouse_push(action, y, shift != 0);
}

}  // extern "C"
