// The page's side of the board's system table. A page (or the program under
// node) gets no signals to catch and starts no programs beside it: the files
// of a folder of songs (--export=DIR/) are runs that cannot start, each
// counted as not made, with its line.
#include <cstdio>
#include <cstdlib>

#include "host/shared/dos_files.h"
#include "host/shared/song_files.h"
#include "machine/host_system.h"

namespace {

void process_start() {}
void process_stop() {}
void end_by_signal(int sig) {
    std::fflush(nullptr);
    std::_Exit(128 + sig);
}
SongJobsOutcome run_song_jobs(const std::vector<SongJob>& jobs) {
    SongJobsOutcome outcome;
    for (const SongJob& job : jobs) {
        std::fprintf(stderr, "kavel: %s: cannot start a run: a page plays one song a run\n", job.song.c_str());
        ++outcome.failed;
    }
    return outcome;
}

}  // namespace

const HostSystem platform_system = {
    "web",           process_start,     process_stop,     end_by_signal, host_is_folder, host_is_character_device,
    host_folder_songs, host_open_failure, host_make_folder, run_song_jobs, host_open_plain, host_each_name,
    host_file_size, host_read, host_close, host_console_write, host_console_shift_jis,
};
