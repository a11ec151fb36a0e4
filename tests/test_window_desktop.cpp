// The window as the desktop sees it, through the binary under an X server
// of its own: the legacy title in the encoding its text needs, whatever the
// locale, and the icon that the install puts in place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "testing/files.h"
#include "testing/png_image.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"
#include "testing/x_window.h"

namespace fs = std::filesystem;

namespace {

// What a command prints on standard output.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

class WindowOnTheDesktop : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        if (!have_xvfb()) GTEST_SKIP() << "no Xvfb";
        dir = fresh_test_folder("kavel_desktop");
    }

    // A song of title (UTF-8) that plays a good while.
    void song(const std::string& title) {
        SongBuilder b;
        b.title = sjis(title);
        for (int i = 0; i < 200; ++i) b.tracks[0].add(note(60, 48, 40, 100));
        EXPECT_TRUE(b.write((dir / "song.rcp").string()));
    }

    // Runs the player on song.rcp in the window on x, with env before it;
    // look(window) is called once the window has its song's title, and then
    // the window is closed.
    template <typename Look>
    KavelResult run_and_look(const XvfbServer& x, const std::string& env, Look look) {
        KavelResult r;
        std::thread player([&] {
            r = run_kavel("song.rcp", KavelRun().in(dir).with_timeout(30).with_env(
                                          env + " DISPLAY=" + x.display + " SDL_AUDIODRIVER=dummy"));
        });
        const unsigned long window = wait_for_x_window(x.display, "KAVEL - ", 20000);
        if (window != 0) look(window);
        close_x_windows(x.display);
        player.join();
        if (window == 0) ADD_FAILURE() << "no window came; the run said: " << r.err;
        return r;
    }
};

// WM_NAME as an older window manager reads it: text that ISO Latin-1 holds
// as a STRING, anything else as COMPOUND_TEXT; xprop decodes either to the
// same characters as the title, in the C locale of the player as in UTF-8.
TEST_F(WindowOnTheDesktop, LegacyTitleIsEncodedForWhatItHolds) {
    struct Case {
        const char* title;
        const char* locale;   // the player's
        const char* type;
    };
    const Case cases[] = {
        {"ゆめの漢字 ｱｲ ±3°", "C", "COMPOUND_TEXT"},
        {"ゆめの漢字 ｱｲ ±3°", "C.UTF-8", "COMPOUND_TEXT"},
        {"Tango ±3° × 2", "C", "STRING"},
    };
    XvfbServer x(dir);
    ASSERT_FALSE(x.display.empty());
    for (const Case& c : cases) {
        song(c.title);
        const std::string expected = std::string("WM_NAME(") + c.type + ") = \"KAVEL - " + c.title + "\"\n";
        std::string seen;
        const KavelResult r = run_and_look(x, std::string("LANG=") + c.locale + " LC_ALL=" + c.locale,
                                           [&](unsigned long window) {
            // WM_NAME follows _NET_WM_NAME at once; the bound is a hang guard.
            for (int i = 0; i < 100 && seen != expected; ++i) {
                seen = output_of("LC_ALL=C.UTF-8 xprop -display " + x.display + " -id " + std::to_string(window) +
                                 " WM_NAME");
                if (seen != expected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        EXPECT_EQ(seen, expected) << c.title << " in " << c.locale;
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// The window's icon is the one the install puts in place, drawn at the
// window's size: what a desktop shows for the window and for its desktop
// entry is one picture, pixel for pixel.
TEST_F(WindowOnTheDesktop, HasTheInstalledIcon) {
    const fs::path build = fs::path(KAVEL_BINARY_PATH).parent_path();
    const fs::path prefix = dir / "prefix";
    ASSERT_EQ(std::system(("cmake --install '" + build.string() + "' --prefix '" + prefix.string() + "' >/dev/null")
                              .c_str()),
              0);
    const fs::path svg = prefix / "share/icons/hicolor/scalable/apps/kavel.svg";
    ASSERT_EQ(std::system(("rsvg-convert -w 64 -h 64 -o '" + (dir / "icon.png").string() + "' '" + svg.string() + "'")
                              .c_str()),
              0);
    const RgbaImage installed = read_png_rgba(dir / "icon.png");
    ASSERT_EQ(installed.width, 64);

    XvfbServer x(dir);
    ASSERT_FALSE(x.display.empty());
    song("Icon");
    XIcon icon;
    const KavelResult r = run_and_look(x, "", [&](unsigned long window) {
        // The icon follows the window's name at once; the bound is a hang guard.
        for (int i = 0; i < 100 && icon.width == 0; ++i) {
            icon = x_window_icon(x.display, window);
            if (icon.width == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(icon.width, 64) << r.err;
    ASSERT_EQ(icon.height, 64);
    int differing = 0, opaque = 0;
    for (size_t i = 0; i < icon.argb.size(); ++i) {
        const uint8_t* p = &installed.rgba[4 * i];
        const uint32_t expected = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        differing += icon.argb[i] != expected;
        opaque += p[3] == 255;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(opaque, 64 * 64 / 2) << "the installed icon drew as a picture";
}

}  // namespace
