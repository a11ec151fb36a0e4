// libFuzzer target: any bytes as a song file, through the whole offline
// program in-process. Loading and its checks, relocation, track naming, then
// some thousands of ticks on the simulated clock with the screen drawn after
// every tick, and browser keys taken from the input's tail. After each run
// every note-on the interface sent must have been ended (the machine's
// silencing at the end counts); anything else, or a sanitizer report, is a
// finding.
//
// The input's last byte n gives the number of keys (n % 24); the n bytes
// before it choose them, one each, from the table below, pressed at even
// intervals over the run. With bit 7 of n set the song goes out on the
// serial interface (-IRS1) instead of the MPU-401. The tail stays part of
// the song file, as trailing bytes of a real file would.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/host_options.h"
#include "frame/main_loop.h"
#include "testing/capture.h"
#include "testing/offline_world.h"

namespace {

constexpr int64_t run_ms = 20000;          // about 2,000 ticks at tempo 120
constexpr int64_t first_key_ms = 300;      // after the start-up's wait
constexpr int max_keys = 24;

// The browser's keys and the main loop's own, ESC for a question that the
// next key answers ("y" is not among them: the run goes on to its end).
const char* const key_names[] = {
    "up", "down", "shift+up", "shift+down", "pgup", "pgdn", "home", "end",
    "g", "p", "a", "tab", "space", "s", "n", "f", "d", "<", ">", ",", ".",
    "1", "2", "5", "9", "0", "shift+1", "shift+8", "esc", "wheelup", "wheeldown", "click2",
};
constexpr int key_name_count = int(sizeof key_names / sizeof key_names[0]);

std::string scratch(const char* what) {
    const char* shm = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(shm) + "/kavel_fuzz_" + std::to_string(getpid()) + "." + what;
}

const std::string& song_path() {
    static const std::string path = scratch("rcp");
    return path;
}
const std::string& capture_path() {
    static const std::string path = scratch("capture");
    return path;
}

// A fuzzing job ends by exit(): its two files go with it (a crash leaves them).
void remove_scratch_files() {
    std::remove(song_path().c_str());
    std::remove(capture_path().c_str());
}

std::vector<ScriptedKey> keys_from_tail(const uint8_t* data, size_t size) {
    std::vector<ScriptedKey> keys;
    if (size == 0) return keys;
    size_t n = data[size - 1] % max_keys;
    if (n > size - 1) n = size - 1;
    for (size_t i = 0; i < n; ++i) {
        ScriptedKey key;
        if (!parse_key_name(key_names[data[size - 1 - n + i] % key_name_count], key)) std::abort();
        key.at_ms = first_key_ms + int64_t(i + 1) * (run_ms - first_key_ms) / int64_t(n + 1);
        keys.push_back(key);
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The paths first, so that they outlive the exit handler.
    static const bool cleanup_registered = !song_path().empty() && !capture_path().empty() &&
                                           std::atexit(remove_scratch_files) == 0;
    (void)cleanup_registered;
    std::FILE* f = std::fopen(song_path().c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    HostSettings settings;
    settings.until_ms = run_ms;
    settings.keys = keys_from_tail(data, size);
    settings.capture_path = capture_path();
    settings.read_tick_count = [] { return tick_count.load(); };
    start_offline_world(settings);
    std::string name = "kavel";
    std::string path = song_path();
    std::string serial = size > 0 && (data[size - 1] & 0x80) != 0 ? "-IRS1" : "-IMPU";
    char* argv[] = {name.data(), serial.data(), path.data(), nullptr};
    const int status = run_player(3, argv);
    machine_stop();
    machine_reset();   // gives the song's memory back

    const std::vector<CapturedMessage> cap = read_capture(capture_path());
    if (status == 0) {
        const std::string left = notes_left_sounding(cap);
        if (!left.empty()) {
            std::fprintf(stderr, "kavel_fuzz: %s\n", left.c_str());
            std::abort();
        }
    } else if (!cap.empty()) {
        // A song that fails to load sends nothing.
        std::fprintf(stderr, "kavel_fuzz: status %d after sending %zu messages\n", status, cap.size());
        std::abort();
    }
    return 0;
}
