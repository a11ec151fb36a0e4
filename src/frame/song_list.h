// Several songs in one run of the player: the names and folders of the
// command line, played in turn in one window on one sound output. Each song
// is a whole run of the program (start-up, GS reset, play, the quit
// sequence); ESC then Y goes on to the next song, ESC with shift, a quit
// signal or the window's close end the list.
#pragma once

#include <string>
#include <vector>

// The program's command line split in two: argv[0] and the options of the
// program's table, and the file names.
struct SongList {
    std::vector<std::string> options;   // argv[0] first
    std::vector<std::string> songs;
    bool several = false;   // more than one name, or a folder: each song is announced
};

// Splits the program's arguments; a folder stands for its songs in name
// order. A folder without songs is one line on standard error and counts as
// a failed song (failed is set).
SongList read_song_list(const std::vector<char*>& program_arguments, bool& failed);

// Plays the songs in turn on the started machine; the status is 1 if any
// song failed to load. One name (or none) is exactly the one run of the
// program; a song dropped on the window is played after the current one.
int play_song_list(SongList& list, bool failed);

// Whether --export or --render names a folder ("DIR/", or with several songs
// a folder that is there): one file per song is then made in it. One song and
// the name of a folder without its "/" stays an output that cannot be made.
bool names_a_folder(const std::string& output, bool several);

// The files of --export=DIR/ and --render=DIR/: for each song DIR/SONG.mid
// and DIR/SONG.wav (SONG: its name without the extension), each made by a
// run of its own, as many side by side as there are processors; then one line
// with what was written, what failed and the time it took. host_arguments: the
// host options of the command line (--name=value), whose others every run
// takes. The status is 1 if
// any song failed; a quit signal ends the process by it.
int make_song_files(const SongList& list, bool failed, const char* program,
                    const std::vector<std::string>& host_arguments, const std::string& export_folder,
                    const std::string& render_folder);

// One line on standard error in words, after the program's own line, for a
// song that did not load: "kavel: song.rcp: no such file". Nothing for an
// error of the command line itself.
void say_why_the_song_failed(const std::string& typed_name);
