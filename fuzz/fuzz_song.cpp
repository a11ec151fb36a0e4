// libFuzzer target: any bytes as a song file, through the whole offline
// program in-process. Loading and its checks, relocation, track naming, then
// some thousands of ticks on the simulated clock with the screen drawn after
// every tick, keys taken from the input's tail (the browser's, point play,
// start again, stop, the quit's question and the quit), a screenshot and a
// screen text, and an export of the run, with every read-back the program's
// entry gives the host (the song's timebase and texts and its end among them). After each run every note-on the interface sent
// must have been ended (the machine's silencing at the end counts), and the
// exported file must read in the strict reader and hold what the run sent,
// at the run's time, with no note left sounding; anything else, or a
// sanitizer report, is a finding.
//
// The input's last byte n gives the number of keys (n % 24); the n bytes
// before it choose them, one each, from the table below, pressed at even
// intervals over the run. With bit 7 of n set the song goes out on the
// serial interface (-IRS1) instead of the MPU-401 (whose bytes then take
// their time on the wire, so the export's times are not compared). n also
// places the two dumps: the screenshot somewhere in the run, the screen text
// in the last ticks of its way out. The tail stays part of the song file, as
// trailing bytes of a real file would.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/host_options.h"
#include "frame/main_loop.h"
#include "frame/read_backs.h"
#include "sequencer/repeats.h"
#include "testing/capture.h"
#include "testing/export_check.h"
#include "testing/files.h"
#include "testing/offline_world.h"
#include "testing/smf_reader.h"

namespace {

constexpr int64_t run_ms = 20000;          // about 2,000 ticks at tempo 120
constexpr int64_t first_key_ms = 300;      // after the start-up's wait
constexpr int max_keys = 24;

// Every key of the program: the browser's and the main loop's own, ESC for
// a question that the next key answers ("y" ends the run there, as
// shift+ESC does at once, and the export is checked all the same).
const char* const key_names[] = {
    "up", "down", "shift+up", "shift+down", "pgup", "pgdn", "home", "end",
    "g", "p", "a", "tab", "space", "s", "n", "f", "d", "<", ">", ",", ".",
    "1", "2", "5", "9", "0", "shift+1", "shift+8", "esc", "wheelup", "wheeldown", "click2",
    "t", "y", "shift+esc",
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
const std::string& export_path() {
    static const std::string path = scratch("mid");
    return path;
}
const std::string& screenshot_path() {
    static const std::string path = scratch("png");
    return path;
}
const std::string& screen_text_path() {
    static const std::string path = scratch("txt");
    return path;
}

// A fuzzing job ends by exit(): its files go with it (a crash leaves them).
void remove_scratch_files() {
    for (const std::string* path : {&song_path(), &capture_path(), &export_path(), &screenshot_path(),
                                    &screen_text_path()})
        std::remove(path->c_str());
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
                                           !export_path().empty() && !screenshot_path().empty() &&
                                           !screen_text_path().empty() && std::atexit(remove_scratch_files) == 0;
    (void)cleanup_registered;
    std::FILE* f = std::fopen(song_path().c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    std::remove(export_path().c_str());

    const uint8_t tail = size > 0 ? data[size - 1] : 0;
    const bool serial = (tail & 0x80) != 0;
    HostSettings settings;
    settings.until_ms = run_ms;
    settings.keys = keys_from_tail(data, size);
    settings.capture_path = capture_path();
    settings.export_path = export_path();
    settings.screenshots = {{first_key_ms + int64_t(tail) * 73 % (run_ms - first_key_ms), screenshot_path()}};
    // The way out waits 20 ticks at tempo 120, about 200 ms.
    settings.screen_texts = {{run_ms + int64_t(tail % 5) * 45, screen_text_path()}};
    start_offline_world(settings);
    // A run that makes a file plays an endless repeat's first passes only.
    endless_repeat_passes = endless_repeat_file_passes;
    // What the program tells the host, as its entry tells it.
    set_read_backs();
    std::string name = "kavel";
    std::string path = song_path();
    std::string interface = serial ? "-IRS1" : "-IMPU";
    char* argv[] = {name.data(), interface.data(), path.data(), nullptr};
    const int status = run_player(3, argv);
    const bool written = machine_stop(status == 0);
    // libFuzzer's own timer (SIGALRM, every few minutes) ends a run as any
    // quit signal does: the export is then rightly not made.
    const bool interrupted = machine_quit_signal() != 0;
    machine_reset();   // gives the song's memory back

    const std::vector<CapturedMessage> cap = read_capture(capture_path());
    if (status == 0) {
        const std::string left = notes_left_sounding(cap);
        if (!left.empty()) {
            std::fprintf(stderr, "kavel_fuzz: %s\n", left.c_str());
            std::abort();
        }
        if (interrupted) return 0;
        if (!written) {
            std::fprintf(stderr, "kavel_fuzz: the export was not written\n");
            std::abort();
        }
        const std::string wrong = export_differs_from_capture(read_smf(read_file(export_path())), cap, !serial);
        if (!wrong.empty()) {
            std::fprintf(stderr, "kavel_fuzz: the export: %s\n", wrong.c_str());
            std::abort();
        }
    } else if (!cap.empty() || std::filesystem::exists(export_path())) {
        // A song that fails to load sends nothing and makes nothing.
        std::fprintf(stderr, "kavel_fuzz: status %d after sending %zu messages\n", status, cap.size());
        std::abort();
    }
    return 0;
}
