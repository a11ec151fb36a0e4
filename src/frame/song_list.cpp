#include "frame/song_list.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "frame/main_loop.h"
#include "frame/options.h"
#include "frame/power_on.h"
#include "machine/settings.h"
#include "song/control_files.h"
#include "song/rcp.h"

namespace {

// The first bytes of a song of the family: the RCP 2.0 magic (also the
// 36-track member's) or the RCP 3.0 one.
bool is_song_head(const uint8_t* head, size_t size) {
    return (size >= rcp_magic_size && std::memcmp(head, rcp_magic, rcp_magic_size) == 0) ||
           (size >= rcp3_magic_size && std::memcmp(head, rcp3_magic, rcp3_magic_size) == 0);
}

// A collection holds the songs' control files beside them: said as what
// they are, with the kind.
const char* what_else_it_is(const uint8_t* head, size_t size) {
    const char* kind = control_file_kind(head, size);
    if (!kind) return nullptr;
    return std::strcmp(kind, "GSD") == 0 ? "a GSD control file, sent with the songs that name it; not a song"
                                          : "a CM6 control file, sent with the songs that name it; not a song";
}

// Named as the family's files are: .rcp, .r36, .g36, .g18 in any case.
bool has_song_extension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    const std::string extension = name.substr(dot + 1);
    for (const char* e : {"rcp", "r36", "g36", "g18"})
        if (strcasecmp(extension.c_str(), e) == 0) return true;
    return false;
}

// "songs/Tune.RCP" -> "Tune.RCP"
std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "A/Tune.RCP" -> "A/Tune"
std::string without_extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    return dot != std::string::npos && dot > base ? path.substr(0, dot) : path;
}

// The name the program is given for a song found in a folder: the program
// reads a word that begins with "-" (or "/" without a second one) as an
// option, and adds ".RCP" to a name without a dot.
std::string program_name(const std::string& path) {
    const bool option_like = path[0] == '-' || (path[0] == '/' && path.find('/', 1) == std::string::npos);
    if (!option_like && path.find('.') != std::string::npos) return path;
    return path[0] == '/' ? "/." + path : "./" + path;
}

void add_song_or_folder(SongList& list, const std::string& name, bool& failed) {
    if (!machine_is_folder(name)) {
        list.songs.push_back(name);
        list.shown.push_back(name);
        list.places.push_back(base_name(name));
        return;
    }
    list.several = true;
    FolderWalk how;
    how.recursive = list.recursive;
    how.left_out = list.output_folders;
    how.song_like_name = has_song_extension;
    how.is_song = is_song_head;
    how.what_else = what_else_it_is;
    how.head_bytes = std::max({rcp_magic_size, rcp3_magic_size, control_kind_bytes});
    std::vector<FolderSong> found;
    std::vector<std::string> skipped;
    std::string why;
    const bool any = machine_folder_songs(name, how, found, skipped, why);
    for (const std::string& line : skipped) std::fprintf(stderr, "kavel: %s\n", line.c_str());
    if (!any) {
        std::fprintf(stderr, "kavel: %s: %s\n", name.c_str(), why.c_str());
        failed = true;
    }
    std::fflush(stderr);
    for (const FolderSong& f : found) {
        list.songs.push_back(program_name(f.path));
        list.shown.push_back(f.path);
        list.places.push_back(f.place);
    }
}

// A song's path as the lines and the tree of the files show it: without "./"
// and the like, never above the folder the files go to.
std::string tidy_path(const std::string& path) {
    std::string tidy;
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(at, end - at);
        if (!part.empty() && part != "." && part != "..") tidy += (tidy.empty() ? "" : "/") + part;
        at = end + 1;
    }
    return tidy;
}

// Places without their extension, each its own: songs that would share one
// take, in turn until they differ, their paths as given ("songs/theme"),
// their places with the extension ("dup.RCP"), their paths with it, and a
// number.
void settle_places(SongList& list) {
    std::vector<std::string>& places = list.places;
    places.resize(list.songs.size());
    const std::vector<std::string> given = places;
    for (std::string& p : places) p = without_extension(p);
    for (int round = 0; round < 4; ++round) {
        std::vector<bool> shared(places.size(), false);
        bool any = false;
        for (size_t i = 0; i < places.size(); ++i)
            for (size_t j = i + 1; j < places.size(); ++j)
                if (places[i] == places[j]) shared[i] = shared[j] = any = true;
        if (!any) return;
        for (size_t i = 0; i < places.size(); ++i) {
            if (!shared[i]) continue;
            const std::string path = tidy_path(list.songs[i]);
            if (round == 0) places[i] = without_extension(path);
            else if (round == 1) places[i] = given[i];
            else if (round == 2) places[i] = path;
            else places[i] += " (" + std::to_string(i + 1) + ")";
        }
    }
}

// A song's name as the program's own command line takes it: one that it
// would read as an option ("-x.rcp", "/x.rcp") is made a path.
std::string as_a_name(const std::string& song) {
    if (!is_program_option(song.c_str())) return song;
    return (song[0] == '/' ? "/" : "./") + song;
}

// Where a word of the program's command line was no option of its table and
// the user plainly asked for the help or the version, a line says where they
// are, after the program's own "Invalid option.".
void point_to_the_host_options(const std::string& word) {
    const char* asked = asked_for_help_or_version(word.c_str());
    if (asked == nullptr) return;
    std::fprintf(stderr, "kavel: %s: the %s is kavel --%s\n", word.c_str(), asked, asked);
    std::fflush(stderr);
}

// A run of the program for one song: its options, then the name.
int run_one(const SongList& list, const std::string& song, bool with_song) {
    std::vector<std::string> words = list.options;
    if (with_song) words.push_back(as_a_name(song));
    std::vector<char*> arguments;
    for (std::string& w : words) arguments.push_back(w.data());
    const int count = int(arguments.size());
    arguments.push_back(nullptr);
    const int status = run_player(count, arguments.data());
    const size_t invalid = size_t(last_load.invalid_argument);
    if (status != 0 && last_load.failure == LoadFailure::command_line && invalid > 0 && invalid < list.options.size())
        point_to_the_host_options(list.options[invalid]);
    return status;
}

}  // namespace

SongList read_song_list(const std::vector<char*>& program_arguments, bool recursive,
                        const std::vector<std::string>& output_folders, bool& failed) {
    SongList list;
    list.recursive = recursive;
    list.output_folders = output_folders;
    std::vector<std::string> names;
    bool only_names = false;   // after "--"
    for (size_t i = 0; i < program_arguments.size(); ++i) {
        const char* a = program_arguments[i];
        if (i > 0 && !only_names && std::string(a) == "--") only_names = true;
        else if (i == 0 || (!only_names && is_program_option(a))) list.options.emplace_back(a);
        else names.emplace_back(a);
    }
    if (names.size() > 1) list.several = true;
    for (const std::string& n : names) add_song_or_folder(list, n, failed);
    settle_places(list);
    return list;
}

void say_why_the_song_failed(const std::string& typed_name) {
    // The name as opened is preferred, since "tune" was looked for as "tune.RCP". It is empty when
    // loading stopped before the open, as for a name that is too long; the typed one serves then.
    const std::string name = *last_load.file_name ? std::string(last_load.file_name) : typed_name;
    switch (last_load.failure) {
    case LoadFailure::not_found:
        std::fprintf(stderr, "kavel: %s: %s\n", name.c_str(), machine_open_failure(name).c_str());
        break;
    case LoadFailure::no_memory: {
        const double mb = last_load.file_size / 1e6;
        // Millions of bytes, with one decimal below ten: 2500000 bytes print as 2.5 MB, 12400000
        // as 12 MB.
        std::fprintf(stderr, mb < 10 ? "kavel: %s: %.1f MB does not fit in the memory of the machine\n"
                                     : "kavel: %s: %.0f MB does not fit in the memory of the machine\n",
                     name.c_str(), mb);
        break;
    }
    case LoadFailure::wrong_format:
        std::fprintf(stderr, "kavel: %s: not an RCP song file\n", name.c_str());
        break;
    case LoadFailure::none:
    // load_song_from_arguments has already printed what is wrong with the command line.
    case LoadFailure::command_line:
        break;
    }
    std::fflush(stderr);
}

int play_song_list(SongList& list, bool failed) {
    // No name at all: the program's own run says what is missing.
    if (list.songs.empty() && !list.several) return run_one(list, "", false);
    for (size_t i = 0; i < list.songs.size(); ++i) {
        if (i > 0) {
            machine_next_song();
            program_power_on();
        }
        machine_keep_window(i + 1 < list.songs.size());
        if (list.several) {
            std::fprintf(stderr, "kavel: %zu/%zu %s\n", i + 1, list.songs.size(), list.shown[i].c_str());
            std::fflush(stderr);
        }
        if (run_one(list, list.songs[i], true) != 0) {
            failed = true;
            say_why_the_song_failed(list.songs[i]);
            // The options themselves are wrong: every song would fail alike.
            if (last_load.failure == LoadFailure::command_line) break;
        }
        std::vector<std::string> dropped;
        if (machine_take_dropped_songs(dropped)) {
            SongList more;
            more.recursive = list.recursive;
            bool more_failed = false;
            for (const std::string& d : dropped) add_song_or_folder(more, d, more_failed);
            list.songs.insert(list.songs.begin() + long(i) + 1, more.songs.begin(), more.songs.end());
            list.shown.insert(list.shown.begin() + long(i) + 1, more.shown.begin(), more.shown.end());
            list.places.insert(list.places.begin() + long(i) + 1, more.places.begin(), more.places.end());
            list.several = true;
            failed = failed || more_failed;
            continue;
        }
        // ESC with shift that somebody typed, the window's close or a
        // signal end the list; the host's own quit (--until) ends the song.
        if (machine_ends_the_list() || (quit_with_shift() && !machine_host_quit())) break;
    }
    return failed ? 1 : 0;
}

bool names_a_folder(const std::string& output, bool several) {
    // "out/" is a folder even if it does not exist yet; "out" is one only for several songs and
    // when the folder is there.
    return !output.empty() && (output.back() == '/' || (several && machine_is_folder(output)));
}

namespace {

std::string in_folder(const std::string& folder, const std::string& name) {
    // The folder must not be empty, as back() needs a character; the callers test that first.
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// One output option of the run that may name a folder, and the file of a
// song in it.
struct SongOutput {
    std::string option;   // "--export", "--screenshot" ...
    std::string path;     // as given
    int64_t at_ms = -1;   // a dump's time
    std::string suffix;   // the file's ending after the song's place
};

std::vector<SongOutput> outputs_of(const HostSettings& s) {
    std::vector<SongOutput> outputs;
    if (!s.export_path.empty()) outputs.push_back({"--export", s.export_path, -1, ".mid"});
    // A folder's renders are WAV unless --render-format names another.
    const RenderFormat render = s.render_format == RenderFormat::by_name ? RenderFormat::wav : s.render_format;
    if (!s.render_path.empty())
        outputs.push_back({"--render", s.render_path, -1, "." + std::string(render_format_words[size_t(render)])});
    if (!s.capture_path.empty()) outputs.push_back({"--capture", s.capture_path, -1, ".txt"});
    // Several dumps of a kind: each file names its time too.
    for (const ScreenDump& d : s.screenshots)
        outputs.push_back({"--screenshot", d.path, d.at_ms,
                           s.screenshots.size() > 1 ? "-" + std::to_string(d.at_ms) + "ms.png" : ".png"});
    for (const ScreenDump& d : s.screen_texts)
        outputs.push_back({"--screen-text", d.path, d.at_ms,
                           s.screen_texts.size() > 1 ? "-" + std::to_string(d.at_ms) + "ms.screen.txt" : ".screen.txt"});
    return outputs;
}

// The option as a word of a song's own run.
std::string option_word(const SongOutput& o, const std::string& path) {
    return o.option + "=" + (o.at_ms >= 0 ? std::to_string(o.at_ms) + ":" : "") + path;
}

// Stores nothing, so that every song may write into it (/dev/null).
bool takes_every_song(const std::string& path) { return path != "-" && machine_is_character_device(path); }

}  // namespace

bool files_a_song(const HostSettings& settings, const SongList& list, std::string& why) {
    why.clear();
    // One song: its files are named in this process (name_song_outputs).
    if (list.songs.empty() || !list.several) return false;
    const std::vector<SongOutput> outputs = outputs_of(settings);
    bool any_folder = false, file_made = false;
    for (const SongOutput& o : outputs) {
        const bool folder = names_a_folder(o.path, list.several);
        any_folder = any_folder || folder;
        file_made = file_made || ((o.option == "--export" || o.option == "--render") && folder);
    }
    if (!any_folder) {
        // Several songs in turn: one file of a kind for all of them is the
        // capture alone, which stays open from song to song.
        if (!settings.export_path.empty() || !settings.render_path.empty()) {
            why = "several songs make several files: --export and --render name a folder (DIR/)";
            return false;
        }
        for (const SongOutput& o : outputs) {
            if (o.option == "--capture" || takes_every_song(o.path)) continue;
            why = o.option + "=MS:" + o.path + " would hold the last song only: MS:DIR/ makes one a song";
            return false;
        }
        return false;
    }
    if (!settings.offline && !file_made) {
        why = "one file a song (DIR/) is made offline: add --offline";
        return false;
    }
    for (const SongOutput& o : outputs) {
        if (names_a_folder(o.path, list.several) || takes_every_song(o.path)) continue;
        if (o.option == "--export" || o.option == "--render")
            why = "--export and --render name both a folder or both a file";
        else if (o.path == "-")
            why = o.option + "=- would mix the songs of runs side by side: " + o.option + "=DIR/ makes one a song";
        else
            why = option_word(o, o.path) + " would hold one song only: " + option_word(o, "DIR/") + " makes one a song";
        return false;
    }
    return true;
}

bool name_song_outputs(HostSettings& settings, const SongList& list, std::string& why) {
    if (list.songs.size() != 1 || list.several) return true;
    // The outputs' paths, in the order outputs_of gives them.
    std::vector<std::string*> paths;
    for (std::string* p : {&settings.export_path, &settings.render_path, &settings.capture_path})
        if (!p->empty()) paths.push_back(p);
    for (std::vector<ScreenDump>* dumps : {&settings.screenshots, &settings.screen_texts})
        for (ScreenDump& d : *dumps) paths.push_back(&d.path);
    const std::vector<SongOutput> outputs = outputs_of(settings);
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::string& path = *paths[i];
        if (path.back() != '/') continue;
        path = in_folder(path, list.places[0] + outputs[i].suffix);
        if (!machine_make_folder(folder_of(path), why)) return false;
    }
    return true;
}

int make_song_files(const SongList& list, bool failed, const char* program,
                    const std::vector<std::string>& host_arguments, const HostSettings& settings) {
    const auto start = std::chrono::steady_clock::now();
    int failures = failed ? 1 : 0;
    const std::vector<SongOutput> outputs = outputs_of(settings);
    std::vector<const SongOutput*> per_song;
    for (const SongOutput& o : outputs)
        if (names_a_folder(o.path, list.several)) per_song.push_back(&o);
    // What every run takes along: the host options but those of a file a song.
    std::vector<std::string> shared;
    for (const std::string& a : host_arguments) {
        bool own = false;
        for (const SongOutput* o : per_song) own = own || a == option_word(*o, o->path);
        if (!own) shared.push_back(a);
    }
    // What every song would fail alike is said once, before any runs: a
    // SoundFont that does not load, a folder that takes no file.
    if (!settings.render_path.empty()) {
        std::string why;
        if (!machine_soundfont_loads(settings.soundfont, why)) {
            std::fprintf(stderr, "kavel: %s\n", why.c_str());
            return 1;
        }
    }
    std::vector<SongJob> jobs;
    std::vector<std::string> made;
    for (size_t i = 0; i < list.songs.size(); ++i) {
        SongJob job;
        job.song = list.shown[i];
        job.words = {program};
        job.words.insert(job.words.end(), shared.begin(), shared.end());
        for (const SongOutput* o : per_song) {
            const std::string path = in_folder(o->path, list.places[i] + o->suffix);
            const std::string folder = folder_of(path);
            if (std::find(made.begin(), made.end(), folder) == made.end()) {
                std::string why;
                if (!machine_make_folder(folder, why)) {
                    std::fprintf(stderr, "kavel: %s\n", why.c_str());
                    return 1;
                }
                made.push_back(folder);
            }
            job.words.push_back(option_word(*o, path));
            job.files.push_back(path);
        }
        job.words.insert(job.words.end(), list.options.begin() + 1, list.options.end());
        job.words.push_back("--");
        job.words.push_back(list.songs[i]);
        jobs.push_back(job);
    }
    const SongJobsOutcome outcome = machine_run_song_jobs(jobs);
    failures += int(outcome.failed + outcome.in_part);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string line = "kavel: " + std::to_string(outcome.written) + " of " + std::to_string(list.songs.size()) +
                       " songs written, ";
    if (outcome.in_part > 0) line += std::to_string(outcome.in_part) + " in part, ";
    line += std::to_string(outcome.failed) + " failed";
    if (outcome.interrupted > 0) line += ", " + std::to_string(outcome.interrupted) + " interrupted";
    if (outcome.not_started > 0) line += ", " + std::to_string(outcome.not_started) + " not started";
    char time[32];
    std::snprintf(time, sizeof time, ", %.1f s\n", seconds);
    std::fputs((line + time).c_str(), stderr);
    std::fflush(stderr);
    if (outcome.quit_signal != 0) machine_end_by_signal(outcome.quit_signal);
    return failures > 0 || outcome.interrupted > 0 || outcome.not_started > 0 ? 1 : 0;
}
