// Several songs in one run of the player: the names and folders of the
// command line, played in turn in one window on one sound output. Each song
// is a whole run of the program (start-up, GS reset, play, the quit
// sequence); ESC then Y goes on to the next song, ESC with shift, a quit
// signal or the window's close end the list.
#pragma once

#include <string>
#include <vector>

#include "machine/settings.h"

// The program's command line split in two: argv[0] and the options of the
// program's table, and the file names.
struct SongList {
    std::vector<std::string> options;   // argv[0] first
    std::vector<std::string> songs;     // as the program is given them
    // Each song as the lines name it: as the user named it, or its path in a
    // folder named (songs holds "./noext" where the program is given that).
    std::vector<std::string> shown;
    // Each song's place among the files a run makes of it, without its
    // extension: its path under the folder named ("A/theme"), or the base
    // name of a song named alone; a place two songs would share is the
    // song's path as given ("songs/theme"), then with its extension.
    std::vector<std::string> places;
    bool several = false;   // more than one name, or a folder: each song is announced
    bool recursive = true;  // a folder's subfolders are searched too
    std::vector<std::string> output_folders;   // never searched: the run's files go there
};

// Splits the program's arguments; a folder stands for the songs in it and in
// its subfolders (not with recursive false), told by their first bytes, in
// name order. Each entry of a folder that is not taken is one line on
// standard error saying why; a folder without songs is one line and counts
// as a failed song (failed is set).
// output_folders: the folders the run's files go to, which no search enters.
SongList read_song_list(const std::vector<char*>& program_arguments, bool recursive,
                        const std::vector<std::string>& output_folders, bool& failed);

// Plays the songs in turn on the started machine; the status is 1 if any
// song failed to load. One name (or none) is exactly the one run of the
// program; a song dropped on the window is played after the current one.
int play_song_list(SongList& list, bool failed);

// Whether an output names a folder ("DIR/", or with several songs a folder
// that is there): one file per song is then made in it. One song and the name
// of a folder without its "/" stays an output that cannot be made.
bool names_a_folder(const std::string& output, bool several);

// Whether the outputs of the settings make files one a song for several
// songs (an export, a render, a capture or a screen dump naming a folder,
// offline), so that each song is a run of its own; false with a line in why
// when they cannot be given to several songs as they are (one file for all,
// a folder live). Nothing in why and false: the songs play in turn in this
// process, and a single song's outputs are named by name_song_outputs.
bool files_a_song(const HostSettings& settings, const SongList& list, std::string& why);

// One song, outputs naming a folder (DIR/): each is given the song's file in
// it, as make_song_files names it, and the run stays in this process. False
// with why when a folder cannot be made.
bool name_song_outputs(HostSettings& settings, const SongList& list, std::string& why);

// The files of --export=DIR/, --render=DIR/, --capture=DIR/ and the dumps'
// MS:DIR/: for each song DIR/PLACE.mid, .wav (or --render-format's), .txt (the capture), .png and
// .screen.txt (PLACE as SongList has it, its folders made), each song made
// by a run of its own, as many side by side as there are processors; then
// one line with what was written, what failed and the time it took.
// host_arguments: the host options of the command line (--name=value),
// whose others every run takes. A folder that cannot take the files, or a
// SoundFont that does not load, is one line before any song runs. The status
// is 1 if any song failed; a quit signal ends the process by it.
int make_song_files(const SongList& list, bool failed, const char* program,
                    const std::vector<std::string>& host_arguments, const HostSettings& settings);

// One line on standard error in words, after the program's own line, for a
// song that did not load: "kavel: song.rcp: no such file". Nothing for an
// error of the command line itself.
void say_why_the_song_failed(const std::string& typed_name);
