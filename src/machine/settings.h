// The host settings: what the "--" options of the command line ask of the
// machine. frame/ reads them and hands them over as plain values before the
// program proper starts; machine/ never looks at the command line itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/bios_keys.h"
#include "machine/program_probe.h"
#include "machine/services.h"

// One scripted key press (or mouse action) of --keys.
struct ScriptedKey {
    int64_t at_ms = 0;
    uint16_t bios_key = 0;   // scan code * 256 + character, as read_key gives it
    bool shift = false;      // the shift key is held with it
    MouseAction mouse = MouseAction::none;   // not none: a mouse action instead of a key
    int16_t mouse_y = 0;                     // the pixel row the pointer stands on
};

// A picture or text dump of the screen, taken after the redraws at at_ms.
struct ScreenDump {
    int64_t at_ms = 0;
    std::string path;
};

// The sound file of --render: named by --render-format, else by the
// extension of the file's name (in any case), else WAV.
enum class RenderFormat : uint8_t { by_name, wav, flac, ogg, opus, mp3 };
// Each format's word (--render-format=WORD) and extension (.WORD).
constexpr const char* render_format_words[] = {"", "wav", "flac", "ogg", "opus", "mp3"};

struct HostSettings {
    bool offline = false;              // simulated clock, no window, no sound
    int64_t until_ms = -1;             // quit as ESC with shift at this time (-1: never)
    std::vector<ScriptedKey> keys;     // taken in order of at_ms
    std::string capture_path;          // "" none, "-" standard output
    std::vector<ScreenDump> screenshots;
    std::vector<ScreenDump> screen_texts;
    std::string port_name;             // live: external MIDI port instead of the synth
    std::string port_name_b;           // live: a second one for port B ("" = port_name plays it)
    std::string soundfont;             // built-in synth's SoundFont ("" = system default)
    std::string serial_device;         // host device behind -IRSn ("" = /dev/ttyS0..3)
    std::string serial_device_b;       // a second one for port B ("" = serial_device plays it)
    int scale = 0;                     // window scale, 0 = the largest that fits
    bool fullscreen = false;
    bool headless = false;             // live: no screen at all; progress and errors on standard error
    bool terminal = false;             // live: the screen in the terminal, even where a display is
    bool wire_model = false;           // MPU-401: 320 us a byte on the MIDI wire
    std::string export_path;           // offline: a Standard MIDI File of the run ("" none)
    std::string render_path;           // offline: a sound file through the built-in synth ("" none)
    RenderFormat render_format = RenderFormat::by_name;
    bool song_named = false;           // the program is given a song: a screen dump due
                                       // before it is opened waits until the outputs
                                       // have been checked against it
};

// Brings the virtual board up for the chosen world. Nothing is opened on the
// host yet: the window opens at graphics_start (a live run without a display
// ends there with one line and status 1, before the MIDI port or the timer is
// touched), a MIDI sink when the program first talks to the interface.
bool machine_start(const HostSettings& settings);
// The settings machine_start was given.
const HostSettings& machine_settings();
// machine_start is false (after its one line) when a file the run is to make
// cannot be made at all: the run would be for nothing.
//
// Closes whatever the host opened (window, sinks, capture file). The files
// made offline (--export, --render) are written out when the run completed
// (the program ended normally, no signal cut it); false when one of them
// could not be written, and then none of it is left behind.
bool machine_stop(bool run_completed = true);
// The signal (SIGINT, SIGTERM ...) that quit the run since machine_start, or 0.
int machine_quit_signal();
// The host met what the signal would have told (SIGPIPE: standard output,
// where an output of the run goes, was closed by its reader): the run quits
// as it quits at that signal, and ends by it.
void machine_quit_as_by_signal(int sig);
// Ends the process by that signal with its default action, as a shell expects
// of a program it interrupted ($? is 128 + sig, a loop stops at Ctrl-C).
// Called after machine_stop, when the program has quit and silenced the module.
[[noreturn]] void machine_end_by_signal(int sig);
// An output the run was asked for (the capture, a screen dump) could not be
// written; its line has said why. Live this changes nothing (the player goes
// on); offline, where the files are the run's purpose, the run fails.
void machine_output_failed();
// Whether machine_output_failed was called since machine_start.
bool machine_outputs_failed();
// A signal that quits the run has come since machine_start.
bool machine_quit_requested();
// Offline: virtual microseconds since start; live: monotonic microseconds.
int64_t machine_time_us();
// The program's time in microseconds, counted from the PIT's first count (so
// that a live run and an offline one of the same song agree on it): now, and
// the time the running code was meant for (the due time of the tick).
int64_t machine_program_time_us();
int64_t machine_due_us();
// Resets the whole board to power-on, for tests: the devices, the VGA with
// its text layer, the keyboard, the window's title, the simulated world.
void machine_reset();
// Lists the external MIDI ports the host sees, one a line (--list-ports).
void machine_list_midi_ports();
// Whether the built-in synthesizer's SoundFont (--soundfont; "" = the
// system's) loads, why not in words.
bool machine_soundfont_loads(const std::string& name, std::string& why);

// ---- Several songs, played in turn in one window on one sound output -------

// Whether name is a folder (it then stands for its songs).
bool machine_is_folder(const std::string& name);
// Whether name is a character device (/dev/null, a terminal), which stores
// nothing.
bool machine_is_character_device(const std::string& name);
// How a folder is searched for songs: its subfolders too (recursive), and
// which files are songs, told by their first head_bytes bytes.
struct FolderWalk {
    bool recursive = true;
    bool (*is_song)(const uint8_t* head, size_t size) = nullptr;
    size_t head_bytes = 0;   // at most 64
    // What a file that is no song is, in words, told by its first bytes
    // (nullptr: nothing known of it, "not a song of the RCP family").
    const char* (*what_else)(const uint8_t* head, size_t size) = nullptr;
    // Whether a name is one a song file has (its extension): a folder of
    // such a name that holds no song says so.
    bool (*song_like_name)(const std::string& name) = nullptr;
    // Folders not searched, with one line each: those the run's files go to.
    std::vector<std::string> left_out;
};
// A song found in a folder: its path, and its place under the folder searched
// ("A/theme.rcp"), whose tree the files made of it keep.
struct FolderSong {
    std::string path;
    std::string place;
};
// The songs of a folder, in name order, a subfolder's where its name falls,
// added to songs; each entry not taken (not a song, empty, a link to nothing,
// a loop, a folder not searched, a file met before) adds one line to skipped,
// "path: why; skipped". False, with why in words, for a folder that cannot
// be read or holds no song.
bool machine_folder_songs(const std::string& folder, const FolderWalk& how, std::vector<FolderSong>& songs,
                          std::vector<std::string>& skipped, std::string& why);
// Why the song file name could not be opened, in words: "no such file",
// "permission denied", "a folder, not a song file" ...
std::string machine_open_failure(const std::string& name);
// Between two songs: the run of the last one is over (its quit sequence has
// run); the machine silences the module and comes back to power-on for the
// next, the world started afresh (virtual time 0 again offline), while the
// window, the sound output and the capture stay open.
void machine_next_song();
// Whether the window stays open when the program gives the screen back: a
// song follows. A song dropped on the window keeps it open too.
void machine_keep_window(bool keep);
// Whether machine_keep_window asked for it or a dropped song waits.
bool machine_window_kept();
// Whether the run that just ended asks the whole list to end: a quit signal,
// the window's close, an output that is the song itself.
bool machine_ends_the_list();
// Whether the host asked the run that just ended to quit (the window's close,
// a signal, --until, a song dropped on the window): the program then saw ESC
// with shift that nobody typed.
bool machine_host_quit();
// The host asks the run to quit and the list after it to end (the window's
// close).
void machine_request_end_of_list();
// A song file dropped on the window: the run quits and it plays next.
void machine_song_dropped(const char* name);
// The songs dropped since the last call, oldest first; false for none.
bool machine_take_dropped_songs(std::vector<std::string>& names);

// One run of this program of its own, for one song of a folder run.
struct SongJob {
    std::vector<std::string> words;   // the argument list, argv[0] first
    std::string song;                 // the song as its lines name it
    std::vector<std::string> files;   // the files its run is to make
};
struct SongJobsOutcome {
    size_t written = 0;       // ended with status 0: its files are there
    size_t failed = 0;        // could not start, or ended otherwise, making none of its files
    size_t in_part = 0;       // ended otherwise, but made some of its files
    size_t interrupted = 0;   // ended by the quit signal that came
    size_t not_started = 0;   // left when a quit signal came
    int quit_signal = 0;      // the signal that came, or 0
};
// Runs the jobs, as many side by side as this process may use processors.
// Their lines on standard error are passed on whole, each naming its song
// (it is put after "kavel: " where the line does not name it); on a terminal
// one line below them tells how many are done of all, the time taken and
// left, and the song last started. A quit signal starts no further run and
// is passed on to the running ones.
SongJobsOutcome machine_run_song_jobs(const std::vector<SongJob>& jobs);
// The folder, made with the folders it is in if need be, and one this
// process may make files in; false with why ("cannot make the folder x: ...",
// "cannot write in the folder x: ...").
bool machine_make_folder(const std::string& folder, std::string& why);
