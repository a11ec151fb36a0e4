// The program entry. The host's "--" options come off the command line
// first and go to the machine as settings; the rest is the program's own
// command line, argv[0] included.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/host_options.h"
#include "frame/main_loop.h"
#include "frame/options.h"
#include "frame/read_backs.h"
#include "frame/song_list.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "sequencer/play_state.h"
#include "sequencer/point_play.h"
#include "sequencer/repeats.h"
#include "sequencer/tempo_clock.h"
#include "sequencer/tick.h"
#include "song/control_files.h"
#include "song/rcp.h"
#include "song/song_image.h"

namespace {

// The host's own lines: plain text as typed, never Shift-JIS.
void print_host_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// What is wrong with a host option: one line on standard error.
void print_host_error(const std::string& line) {
    std::fprintf(stderr, "kavel: %s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    bool unknown_option = false;
    const std::string error = parse_host_options(argc, argv, options, unknown_option);
    if (!error.empty()) {
        print_host_error(error);
        if (unknown_option) print_usage_pointing_to_help_on_standard_error();
        return 1;
    }
    if (options.help) {
        print_usage();
        print_host_options();
        return 0;
    }
    if (options.version) {
        print_host_line("KAVEL " KAVEL_VERSION);
        return 0;
    }
    if (options.list_ports) {
        machine_list_midi_ports();
        return 0;
    }

    if (!detect_machine()) {
        print_line("This program is for PC/AT, not for PC-9801.");
        return 1;
    }
    HostSettings& settings = options.settings;
    set_read_backs();
    const bool makes_file = !settings.export_path.empty() || !settings.render_path.empty();
    endless_repeat_passes = options.max_passes != 0 ? options.max_passes
                            : makes_file           ? endless_repeat_file_passes
                                                   : endless_repeat_default;
    tempo_clock.forced_timebase = options.timebase;
    control_files.enabled = !options.no_control_files;
    bool failed = false;
    // The folders the run's files go to are no place to look for songs.
    std::vector<std::string> output_folders;
    for (const std::string* path : {&settings.export_path, &settings.render_path, &settings.capture_path})
        if (!path->empty() && (path->back() == '/' || machine_is_folder(*path))) output_folders.push_back(*path);
    for (const std::vector<ScreenDump>* dumps : {&settings.screenshots, &settings.screen_texts})
        for (const ScreenDump& d : *dumps)
            if (!d.path.empty() && (d.path.back() == '/' || machine_is_folder(d.path))) output_folders.push_back(d.path);
    SongList list = read_song_list(options.program_arguments, !options.no_recursive, output_folders, failed);
    // Outputs naming a folder: a file per song, a run for each.
    std::string why;
    if (files_a_song(settings, list, why))
        return make_song_files(list, failed, argv[0], options.host_arguments, settings);
    if (why.empty()) name_song_outputs(settings, list, why);
    if (!why.empty()) {
        print_host_error(why);
        return 1;
    }
    settings.song_named = !list.songs.empty();
    if (!machine_start(settings)) {
        // A signal that came while an output waited for its reader.
        if (int sig = machine_quit_signal()) machine_end_by_signal(sig);
        return 1;
    }
    int status = play_song_list(list, failed);
    // The files hold a song that loops for ever as its first passes only.
    if (status == 0 && makes_file && options.max_passes == 0 && settings.until_ms < 0 &&
        endless_repeat_met.load() != 0)
        std::fprintf(stderr, "kavel: repeats for ever: %u passes written; --max-passes=N for more\n",
                     unsigned(endless_repeat_file_passes));
    if (!machine_stop(status == 0)) status = 1;
    // Offline the files are the run's purpose: one that could not be written
    // (its line is out already) fails the run.
    if (status == 0 && options.settings.offline && machine_outputs_failed()) status = 1;
    // A signal quit the run as ESC with shift does; the process ends by it.
    if (int sig = machine_quit_signal()) machine_end_by_signal(sig);
    return status;
}
