// The window shows the planes pixel for pixel: at every scale, letterboxed,
// full screen, and again after a part of the screen changed (only that part
// is drawn and sent). SDL's dummy video driver keeps the picture in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/shared/window.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "machine/vga.h"
#include "machine/vga_planes.h"

namespace {

// What the window must show: every window pixel takes the screen pixel under
// it, black around the screen.
void expect_shows_the_planes(const char* what) {
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(window_pixels(shown, w, h));
    int scale = std::min(w / screen_width, h / screen_height);
    ASSERT_GE(scale, 1) << what;
    const int x0 = (w - screen_width * scale) / 2, y0 = (h - screen_height * scale) / 2;
    uint32_t colours[16];
    for (int i = 0; i < 16; ++i) {
        uint8_t rgb[3];
        vga_palette_entry(i, rgb);
        colours[i] = uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sx = (x - x0) / scale, sy = (y - y0) / scale;
            const bool inside = x >= x0 && y >= y0 && sx < screen_width && sy < screen_height;
            const uint32_t want = inside ? colours[vga_pixel(sx, sy)] : 0;
            if (shown[size_t(y) * w + x] != want && wrong++ < 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << " of " << w << "x" << h;
        }
    EXPECT_EQ(wrong, 0) << what;
}

// Polls as the main loop does until the window has presented what changed
// (it presents at most once a display refresh); the bound only catches a
// window that never does.
void poll_a_while() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    window_poll();
    while (!window_presented() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        window_poll();
    }
    EXPECT_TRUE(window_presented());
}

void scribble(uint32_t seed, int y0, int y1, int b0, int b1) {
    for (int p = 0; p < plane_count; ++p)
        for (int y = y0; y <= y1; ++y)
            for (int b = b0; b <= b1; ++b) {
                seed = seed * 1103515245u + 12345u;
                vga_planes[p][y][b] = uint8_t(seed >> 16);
            }
    vga_touch();
}

TEST(Window, ShowsThePlanesPixelForPixelAtEveryScaleAndAfterEachChange) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    struct Case {
        int scale;
        bool fullscreen;
    };
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{2, true}}) {
        machine_reset();
        uint8_t palette[16][3];
        for (int i = 0; i < 16; ++i)
            palette[i][0] = uint8_t(i * 16), palette[i][1] = uint8_t(255 - i * 8), palette[i][2] = uint8_t(i * 5);
        set_palette(palette);
        scribble(1, 0, screen_height - 1, 0, plane_row_bytes - 1);
        HostSettings settings;
        settings.scale = c.scale;
        settings.fullscreen = c.fullscreen;
        std::string why;
        ASSERT_TRUE(window_open(settings, why)) << why;
        const std::string what = "scale " + std::to_string(c.scale) + (c.fullscreen ? " full screen" : "");
        poll_a_while();
        expect_shows_the_planes(what.c_str());
        // Two small regions and a row at the bottom change.
        scribble(2, 10, 20, 3, 5);
        scribble(3, 200, 201, 40, 79);
        scribble(4, screen_height - 1, screen_height - 1, 0, 0);
        poll_a_while();
        expect_shows_the_planes((what + ", after a change").c_str());
        // A new palette shows on the whole screen.
        palette[5][0] = 1;
        set_palette(palette);
        poll_a_while();
        expect_shows_the_planes((what + ", new palette").c_str());
        window_close();
    }
    unsetenv("SDL_VIDEODRIVER");
    machine_reset();
}

// F11 takes the window to the whole screen and back, the picture laid out
// again each time.
TEST(Window, F11SwitchesToTheWholeScreenAndBack) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    machine_reset();
    scribble(5, 0, screen_height - 1, 0, plane_row_bytes - 1);
    HostSettings settings;
    settings.scale = 1;
    std::string why;
    ASSERT_TRUE(window_open(settings, why)) << why;
    poll_a_while();
    std::vector<uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(window_pixels(shown, w, h));
    EXPECT_EQ(w, screen_width);
    EXPECT_EQ(h, screen_height);

    ASSERT_TRUE(window_press_key("F11"));
    poll_a_while();
    ASSERT_TRUE(window_pixels(shown, w, h));
    EXPECT_GT(w * h, screen_width * screen_height) << w << "x" << h;
    expect_shows_the_planes("after F11");
    // A change while the whole screen is shown.
    scribble(6, 300, 310, 10, 20);
    poll_a_while();
    expect_shows_the_planes("after F11, after a change");

    // Back in a window (whose size the desktop gives back: SDL's dummy
    // driver keeps the whole screen's), the picture is drawn for it again.
    ASSERT_TRUE(window_press_key("F11"));
    scribble(7, 0, 5, 0, plane_row_bytes - 1);
    poll_a_while();
    expect_shows_the_planes("after F11 twice");
    window_close();
    unsetenv("SDL_VIDEODRIVER");
    machine_reset();
}

// Keys without a character reach the program as the BIOS words of a PC/AT
// keyboard, whatever the desktop's layout; F11 is the window's own.
TEST(Window, KeysWithoutACharacterBecomeBiosWords) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    machine_reset();
    HostSettings settings;
    settings.scale = 1;
    std::string why;
    ASSERT_TRUE(window_open(settings, why)) << why;
    struct Case {
        const char* name;
        uint16_t word;
    };
    const Case cases[] = {
        {"Escape", 0x011B}, {"Tab", 0x0F09},      {"Return", 0x1C0D},   {"Backspace", 0x0E08},
        {"Up", 0x48E0},     {"Down", 0x50E0},     {"PageUp", 0x49E0},   {"PageDown", 0x51E0},
        {"Home", 0x47E0},   {"End", 0x4FE0},      {"Delete", 0x53E0},   {"Keypad Enter", 0xE00D},
        {"F1", 0x3B00},     {"F10", 0x4400},      {"Keypad 8", 0x4800}, {"F11", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(window_press_key(c.name)) << c.name;
        window_poll();
        EXPECT_EQ(read_key(), c.word) << c.name;
        EXPECT_EQ(read_key(), 0) << c.name << ": one word a press";
    }
    window_close();
    unsetenv("SDL_VIDEODRIVER");
    machine_reset();
}

// A song file dropped on the window (through SDL's event queue, as the
// desktop's drag and drop arrives) asks the run to quit as ESC with shift,
// with no question, and waits to play next; the window stays open for it.
// Under Xvfb the real X11 window, else SDL's dummy one.
TEST(Window, ADroppedSongEndsTheRunAndWaitsToPlay) {
    const bool x11 = std::getenv("DISPLAY") != nullptr;
    if (!x11) setenv("SDL_VIDEODRIVER", "dummy", 1);
    machine_reset();
    HostSettings settings;
    settings.scale = 1;
    std::string why;
    ASSERT_TRUE(window_open(settings, why)) << why;
    EXPECT_FALSE(machine_window_kept());
    ASSERT_TRUE(window_drop_file("/songs/first.rcp"));
    ASSERT_TRUE(window_drop_file("/songs/second one.rcp"));
    window_poll();
    EXPECT_EQ(read_key(), 0x011B);
    EXPECT_TRUE(shift_held());
    EXPECT_TRUE(machine_host_quit());
    EXPECT_FALSE(machine_ends_the_list());
    EXPECT_TRUE(machine_window_kept());
    std::vector<std::string> dropped;
    ASSERT_TRUE(machine_take_dropped_songs(dropped));
    EXPECT_EQ(dropped, (std::vector<std::string>{"/songs/first.rcp", "/songs/second one.rcp"}));
    EXPECT_FALSE(machine_take_dropped_songs(dropped));
    EXPECT_FALSE(machine_window_kept());
    window_close();
    if (!x11) unsetenv("SDL_VIDEODRIVER");
    machine_reset();
}

}  // namespace
