// What the board asks of the host's operating system: the process around a
// run (the standard descriptors, the signals that quit, the end by a signal)
// and the files a list of songs names (a folder's songs, why a name cannot be
// opened, a folder made, the runs of a folder's songs side by side), and the
// files and the console that the board's DOS reaches. The third
// of the host's tables, beside HostWorld (host_world.h) and HostOutput
// (host_output.h):
//
//   platform_system  host/desktop/system_posix.cpp: sigaction, /dev/null,
//                    prctl, the same binary spawned for each song of a folder;
//                    host/web/web_system.cpp: a page has no signals and runs
//                    no programs beside it
//
// Both take the folders and files from host/shared/song_files.cpp and
// dos_files.cpp. Only machine/ calls through this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/settings.h"

struct HostSystem {
    const char* name;

    // ---- The process ----
    // machine_start: a standard descriptor the player was started without is
    // taken by /dev/null, and the signals that quit call machine_signal_quit.
    void (*process_start)();
    // machine_stop and machine_reset: the signals are handled as before.
    void (*process_stop)();
    // Ends the process by sig with its default action, as a shell expects of
    // a program it interrupted; does not return.
    void (*end_by_signal)(int sig);

    // ---- Files and folders (the machine services of the same names) ----
    bool (*is_folder)(const std::string& name);
    bool (*is_character_device)(const std::string& name);
    bool (*folder_songs)(const std::string& folder, const FolderWalk& how, std::vector<FolderSong>& songs,
                         std::vector<std::string>& skipped, std::string& why);
    std::string (*open_failure)(const std::string& name);
    bool (*make_folder)(const std::string& folder, std::string& why);
    SongJobsOutcome (*run_song_jobs)(const std::vector<SongJob>& jobs);

    // ---- The files and the console behind DOS (dos.cpp) ----
    // A plain file opened for reading (a pipe or a device is turned away,
    // never waited on): its descriptor, or -1 with errno saying why.
    int (*open_plain)(const char* path);
    // Each name in folder to take, until take returns true; false when the
    // folder cannot be read.
    bool (*each_name)(const char* folder, bool (*take)(const char* name, void* context), void* context);
    int64_t (*file_size)(int fd);                          // -1 when unknown
    uint32_t (*read)(int fd, uint8_t* to, uint32_t count);  // all it can: short only at the end
    void (*close)(int fd);
    // The console's bytes, all of them, on standard output (or error).
    void (*console_write)(bool to_stderr, const char* bytes, size_t length);
    // Whether the console's code set is Shift-JIS (else it takes UTF-8).
    bool (*console_shift_jis)();
};

// The host this build links.
extern const HostSystem platform_system;

// From a host's signal handler: a signal that quits the run came (only sets
// flags: async-signal-safe).
void machine_signal_quit(int sig);
