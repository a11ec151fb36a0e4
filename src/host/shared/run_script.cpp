#include "host/shared/run_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/shared/output_file.h"
#include "machine/keyboard.h"
#include "machine/mouse.h"
#include "machine/settings.h"
#include "machine/vga.h"

namespace {

struct Dump {
    BoardTime at = 0;
    std::string path;
    bool text = false;
};

struct RunScript {
    std::vector<ScriptedKey> keys;   // sorted by time
    size_t next_key = 0;
    BoardTime quit_at = time_never;
    bool quit_is_longest_run = false;   // no --until: the longest run's end
    std::vector<Dump> dumps;            // sorted by time, pictures before texts
    size_t next_dump = 0;
    bool dumps_looked_at = false;       // the program came to a point where a dump may be taken
    // Until the song is opened and every output checked against it, a dump
    // due is made but kept here: a run refused for its outputs writes none.
    bool song_checked = false;
    std::vector<std::pair<Dump, std::vector<uint8_t>>> held;
};

RunScript script;

BoardTime ms_time(int64_t ms) { return ms < 0 ? 0 : ms * time_per_ms; }

const char* dump_kind(const Dump& d) { return d.text ? "screen text" : "screenshot"; }

}  // namespace

void script_start(const HostSettings& settings, int64_t longest_run_ms) {
    script = RunScript{};
    script.keys = settings.keys;
    script.song_checked = !settings.song_named;
    std::stable_sort(script.keys.begin(), script.keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
    if (settings.until_ms >= 0) {
        script.quit_at = ms_time(settings.until_ms);
    } else if (longest_run_ms >= 0) {
        script.quit_at = ms_time(longest_run_ms);
        script.quit_is_longest_run = true;
    }
    for (const ScreenDump& d : settings.screenshots) script.dumps.push_back({ms_time(d.at_ms), d.path, false});
    for (const ScreenDump& d : settings.screen_texts) script.dumps.push_back({ms_time(d.at_ms), d.path, true});
    std::stable_sort(script.dumps.begin(), script.dumps.end(), [](const Dump& a, const Dump& b) { return a.at < b.at; });
}

BoardTime script_next_key() {
    return script.next_key < script.keys.size() ? ms_time(script.keys[script.next_key].at_ms) : time_never;
}

BoardTime script_quit_time() { return script.quit_at; }

BoardTime script_next_dump() {
    return script.next_dump < script.dumps.size() ? script.dumps[script.next_dump].at : time_never;
}

void script_take_due(BoardTime now) {
    while (script_next_key() <= now) {
        const ScriptedKey& key = script.keys[script.next_key++];
        if (key.mouse != MouseAction::none) mouse_push(key.mouse, key.mouse_y, key.shift);
        else keyboard_push(key.bios_key, key.shift);
    }
    if (script.quit_at <= now) {
        script.quit_at = time_never;
        if (script.quit_is_longest_run)
            std::fprintf(stderr, "kavel: stopped after 24 hours of virtual time (--until sets another end)\n");
        keyboard_request_quit();
    }
}

namespace {

// The dump's bytes: the screen as it stands, as a picture or as text.
bool make_dump(const Dump& d, std::vector<uint8_t>& bytes) {
    if (d.text) {
        const std::string text = vga_screen_text();
        bytes.assign(text.begin(), text.end());
        return true;
    }
    if (vga_png(bytes)) return true;
    std::fprintf(stderr, "kavel: cannot make the screenshot %s: %s\n", d.path.c_str(), std::strerror(errno));
    return false;
}

// A dump is an output file as the others are: whole or not at all, an old
// file of its name kept until the new one is whole.
bool write_dump(const Dump& d, const std::vector<uint8_t>& bytes) {
    OutputFile file;
    if (!output_file_open(file, d.path, d.text ? "the screen text " : "the screenshot ")) return false;
    if (!output_file_write(file, bytes.data(), bytes.size())) {
        output_file_commit(file);   // removes what it made
        return false;
    }
    return output_file_commit(file);
}

void write_held_dumps() {
    for (const auto& [dump, bytes] : script.held)
        if (!write_dump(dump, bytes)) machine_output_failed();
    script.held.clear();
}

}  // namespace

void script_write_dumps(BoardTime now) {
    script.dumps_looked_at = true;
    for (; script_next_dump() <= now; ++script.next_dump) {
        const Dump& d = script.dumps[script.next_dump];
        std::vector<uint8_t> bytes;
        if (!make_dump(d, bytes)) machine_output_failed();
        else if (!script.song_checked) script.held.emplace_back(d, std::move(bytes));
        else if (!write_dump(d, bytes)) machine_output_failed();
    }
}

bool script_drop_dumps_of(int fd) {
    bool any = false;
    for (size_t i = 0; i < script.held.size();) {
        if (!output_name_is(script.held[i].first.path, fd)) {
            ++i;
            continue;
        }
        std::fprintf(stderr, "kavel: %s is the song itself; it is not overwritten\n", script.held[i].first.path.c_str());
        script.held.erase(script.held.begin() + long(i));
        any = true;
    }
    for (size_t i = script.next_dump; i < script.dumps.size();) {
        if (!output_name_is(script.dumps[i].path, fd)) {
            ++i;
            continue;
        }
        std::fprintf(stderr, "kavel: %s is the song itself; it is not overwritten\n", script.dumps[i].path.c_str());
        script.dumps.erase(script.dumps.begin() + long(i));
        any = true;
    }
    return any;
}

void script_song_checked(bool refused) {
    script.song_checked = true;
    if (refused) {
        script.held.clear();
        script.dumps.resize(script.next_dump);
    }
    write_held_dumps();
}

void script_stop(BoardTime now) {
    // A run that never opened a song has nothing to check its dumps against.
    script.song_checked = true;
    write_held_dumps();
    // A song that did not load never came to a wait: its one line says all.
    if (!script.dumps_looked_at) return;
    // Due at the last moment, after the last chance (a device's wait on the
    // way out may have passed one): the screen as it is left.
    script_write_dumps(now);
    for (; script.next_dump < script.dumps.size(); ++script.next_dump) {
        const Dump& d = script.dumps[script.next_dump];
        std::fprintf(stderr, "kavel: the run ended at %lld ms, before the %s at %lld ms (%s not written)\n",
                     (long long)(now / time_per_ms), dump_kind(d), (long long)(d.at / time_per_ms), d.path.c_str());
        machine_output_failed();
    }
    script.dumps_looked_at = false;
}
