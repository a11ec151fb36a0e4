// The main routine of the player.
//
// Playback runs in the timer interrupt; this loop only starts, stops and
// re-positions it through the shared flags of the play state, and redraws the
// display after every key and every tick. Before it sends MIDI data of its own
// (all-notes-off, the GS reset, the catch-up of a search) it holds the tick
// off: it stores song_stopped or point_play_target and waits until no tick
// that began before the store is still running, so that its messages never
// interleave with the tick's (the single clock byte may, as MIDI allows).
#include <cstdint>
#include <cstdio>

#include "frame/main_loop.h"

#include "display/keyboard_display.h"
#include "display/measure_view.h"
#include "display/panes.h"
#include "display/screen.h"
#include "frame/keys.h"
#include "frame/options.h"
#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/exclusive.h"
#include "sequencer/play_state.h"
#include "sequencer/point_play.h"
#include "sequencer/tempo_clock.h"
#include "song/control_files.h"
#include "song/rcp.h"
#include "song/song_image.h"

namespace {

// The title line's left end: 14 characters at column 0 of row 0 in the
// title's attribute, each text written over the one before; the idle text is
// the screen's title_text.
constexpr char title_searching[] = " Searching... ";
constexpr char title_question[] = "  End? [Y/N]  ";

// Ticks waited at tempo 120 before the GS reset and before the timer is taken
// away at the end, so that the sound module has settled.
constexpr uint16_t settle_ticks = 20;
// Once every track has ended, the notes still sounding keep their gates: the
// way out waits for the last of them, but never longer than the longest gate
// a note can have.
constexpr uint32_t last_gate_wait_max = 255;
constexpr uint16_t settle_tempo = 120;
constexpr uint8_t normal_factor = 64;   // set_tempo's factor for the plain base_tempo

// The last run ended by ESC with shift: a list of songs ends with it.
bool shift_quit = false;

void show_title(const char* text) { put_text(0, 0, text, text_attribute(title_attribute)); }

// Busy wait on the countdown the tick runs while the song is stopped. In the
// live world each pass gives the processor away; in the simulated one it moves
// virtual time to the next timer interrupt.
void wait_delay_ticks() {
    while (play.delay_ticks.load() != 0) yield_processor();
}

// Stops the song and waits until a running tick has finished, so that the
// main loop may send notes of its own.
void stop_song() {
    play.song_stopped.store(1);
    wait_tick_idle();
}

bool all_tracks_finished() {
    for (const TrackPlayState& t : play_state) {
        if (t.finished.load() == 0) return false;
    }
    return true;
}

// A note of some track still has gate left.
bool gates_running() {
    play_state_lock();
    bool running = false;
    for (const TrackPlayState& t : play_state) running = running || t.sounding_count != 0;
    play_state_unlock();
    return running;
}

// Start again and point play: brings every track silently to the song time of
// the event point_play_target / point_play_track, with the sound module set up
// as it would be then. The tick does nothing while point_play_target is set.
void run_search() {
    wait_tick_idle();
    show_title(title_searching);
    release_all_notes();
    init_play_state();
    set_tempo(normal_factor);
    find_target_time();
    // The walk of find_target_time moved the target track; start every track
    // afresh and keep only the time it found.
    uint32_t target_time = play.tick_count.load();
    init_play_state();
    play.tick_count.store(target_time);
    for (int k = 0; k < pane_count; ++k) clear_keyboard(k);
    catch_up_tracks();
    show_title(title_text);
}

// Takes the system down: the song stopped, the tempo back to 120, every note
// ended, 20 ticks for the sound module, then the timer, the port and the
// screen given back in the reverse order of start-up.
void quit_sequence() {
    play.song_stopped.store(1);
    play.base_tempo.store(settle_tempo);
    set_tempo(normal_factor);
    play.delay_ticks.store(settle_ticks);
    wait_tick_idle();
    release_all_notes();
    wait_delay_ticks();
    remove_timer();
    midi_close();
    screen_restore();
}

// A control file that is not sent is a line naming the song and the file,
// as every line about a song reads: "kavel: song.rcp: SETUP.CM6: control file
// not found, not sent".
void say_control_file_problems(const char* song_path) {
    for (int i = 0; i < control_files.count; ++i) {
        const ControlFile& f = control_files.files[i];
        if (f.problem == nullptr) continue;
        char name[4 * control_name_size + 1];
        console_text(f.name, name, sizeof name);
        std::fprintf(stderr, "kavel: %s: %s: %s, not sent\n", song_path, name, f.problem);
    }
    std::fflush(stderr);
}

}  // namespace

bool quit_with_shift() { return shift_quit; }

int confirm_quit() {
    if (key_reader.shift_state == 1) {
        shift_quit = true;
        return 1;
    }
    show_title(title_question);
    // Nothing is redrawn while the question waits and the song stays stopped.
    // Each empty read waits a moment for a key (live) or moves virtual time on
    // (simulated), so the wait costs no processor.
    KeyCode key = code_none;
    while ((key = read_command_key()) == code_none) {
    }
    if (key == 'y') return 1;
    show_title(title_text);
    return 0;
}

int run_player(int argc, char** argv) {
    shift_quit = false;
    if (load_song_from_arguments(argc, argv) != 0) return 1;
    relocate_tracks();
    // The control files stand beside the song; what is wrong with one is
    // said now, before the screen.
    read_control_file_names();
    load_control_files(last_load.file_name);
    say_control_file_problems(last_load.file_name);
    char window_title[rcp3_title_size + 1];   // the host names the run after the song
    const SongText title = song_title();
    copy_shown_text(window_title, title.bytes, title.size);
    machine_set_title(window_title);
    screen_setup();
    // A song that sends on port B, or has a control file for it, has its
    // second interface opened too.
    midi_port.midi_port_count = song_uses_port_b() || control_files_use_port_b() ? 2 : 1;
    midi_open();

    // The timer comes up at tempo 120 with the song stopped, and the tick
    // counts 20 ticks down before the GS reset goes out.
    play.song_stopped.store(1);
    play.base_tempo.store(settle_tempo);
    set_tempo(normal_factor);
    play.delay_ticks.store(settle_ticks);
    install_timer();
    wait_delay_ticks();
    send_reset_message();
    send_control_files();

    fill_empty_track_names();
    init_play_state();
    set_tempo(normal_factor);   // now for the song's own tempo

    for (;;) {
        // (Re)start: also after every search, which thereby ends a song stop.
        play.song_stopped.store(0);
        play.run_started.store(1);
        uint16_t last_serial = 0;
        tempo_clock.tick_serial.store(0);
        bool ended = false;          // every track has passed its end
        uint32_t ended_at = 0;       // the song time it was seen at

        for (;;) {
            if (!ended && all_tracks_finished()) {
                ended = true;
                ended_at = play.tick_count.load();
            }
            if (ended && (!gates_running() || play.tick_count.load() - ended_at >= last_gate_wait_max)) {
                quit_sequence();
                return 0;
            }
            KeyCode key = read_mouse_key();   // the rest of a wheel turn goes first
            if (key == code_none) key = read_command_key();

            if (key == ',' || key == '.') {
                play.key_changed.store(1);
                play.key_shift.store(uint16_t((play.key_shift.load() + (key == ',' ? 11 : 1)) % 12));
            }
            if (key == 'a') {
                // Start again: a search for the first event of track 1.
                play.point_play_target.store(first_event_offset());
                play.point_play_track.store(0);
                run_search();
                break;
            }
            if (key == 'p') {
                const BrowserPane& pane = browser.panes[browser.focus];
                // A pane's cursor is 0 until the pane has been drawn once; a
                // search for offset 0 would not hold the tick off, so the key
                // waits for the first redraw.
                if (pane.cursor_event != 0) {
                    play.point_play_target.store(pane.cursor_event);
                    play.point_play_track.store(uint16_t(pane.track));
                    run_search();
                    break;
                }
                key = code_none;
            }
            if (key == code_escape) {
                stop_song();
                release_all_notes();
                if (confirm_quit() == 1) {
                    quit_sequence();
                    return 0;
                }
                play.song_stopped.store(0);
            }

            uint16_t serial = tempo_clock.tick_serial.load();
            if (key != code_none || serial != last_serial) {
                last_serial = serial;
                refresh_keyboards();
                update_panes(key);
                refresh_measure_views();
                play.key_changed.store(0);
            }
        }
    }
}
