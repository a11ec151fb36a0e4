// The machine services: the one door through which the program reaches the
// PC/AT. On DOS these were the library, the BIOS and DOS; here a small virtual
// board (machine/) answers them and hands what leaves it to the host behind
// it. The program never knows which world it runs in.
//
// Only the operations the program calls are declared here. Each is a plain
// free function; none of them throws and none allocates once the player runs.
#pragma once

#include <cstddef>
#include <cstdint>

// Which Shift-JIS bytes open a two-byte character, for the song's texts and
// for the code page.
#include "machine/shift_jis.h"

// ---- Machine check and console ------------------------------------------

// True on a PC/AT (every host answers "PC/AT"; a PC-9801 would not).
bool detect_machine();

// Writes text and a line break to standard output. The text is Shift-JIS; it
// is converted to the terminal's encoding where that is UTF-8.
void print_line(const char* text);
// The Shift-JIS text as the console shows it (in UTF-8 unless the console is
// Shift-JIS), for a line that holds the host's names too; cut on a whole
// character to fit out_size with its NUL.
void console_text(const char* text, char* out, size_t out_size);

// ---- DOS files and memory ------------------------------------------------

// Opens the named file for reading: 1 = open, 0 = failed. A name that does not
// exist as typed is looked up again in its folder without regard to case, as
// DOS would find it.
int open_song_file(const char* name);
// Size in bytes of the open file.
uint32_t song_file_size();
// Reads up to count bytes into address; fewer at the end of the file.
uint32_t read_song_file(uint8_t* address, uint32_t count);
void close_song_file();
// A block of n 16-byte paragraphs, or nullptr. The block is never released.
uint8_t* alloc_paragraphs(uint16_t n);

// ---- Ports and interrupts ------------------------------------------------

using InterruptHandler = void (*)();

// Installs handler on the vector and returns the handler that was there.
// Vector 8 is what IRQ0 (the PIT) runs.
InterruptHandler swap_interrupt_vector(uint8_t vector, InterruptHandler handler);
// Calls a handler the way an interrupt calls it (flags saved, interrupts off
// inside it, restored on return).
void call_as_interrupt(InterruptHandler handler);
// STI: inside an interrupt handler, lets further interrupts in.
void enable_interrupts();

uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// A byte of the VGA's display memory at A000:offset (80 bytes a pixel row),
// through the write path the graphics controller (0x3CE) and the sequencer's
// map mask (0x3C4) set up: a read loads the latches and gives the plane of
// read map select; a write goes to the planes of the map mask.
uint8_t vram_read(uint16_t offset);
void vram_write(uint16_t offset, uint8_t value);

// ---- Sharing with the tick ------------------------------------------------
//
// The tick runs in the timer interrupt; on a modern host that is another
// thread (live) or a nested call at a service (simulated). These three keep
// the main loop and the tick apart where the program needs it.

// Held by the timer interrupt while it runs the tick; the main loop holds it
// for the few reads of a snapshot of the track state. No machine service may
// be called while it is held by the main loop.
void play_state_lock();
void play_state_unlock();
// After the main loop has stored a hold-off flag: returns once no tick that
// began before the store is still running.
void wait_tick_idle();
// One pass of a busy wait: gives the processor away for a moment (live) or
// moves virtual time to the next thing that falls due (simulated).
void yield_processor();

// ---- Keyboard -------------------------------------------------------------

// Never waits: 0, or scan code * 256 + character (character 0xE0 for the grey
// keys, 0 for keys without a character).
uint16_t read_key();
// A shift key is down (bits 0 and 1 of the BIOS flag byte 0040:0017).
bool shift_held();

// ---- Mouse ------------------------------------------------------------------
//
// A host extra: the wheel and the left button of the window's mouse.

enum class MouseAction : uint8_t { none, wheel_up, wheel_down, click };
struct MouseEvent {
    MouseAction action = MouseAction::none;
    int16_t y = 0;        // pixel row of the pointer, 0..479
    bool shift = false;   // a shift key was down
};
// Never waits: the next event, or one with action none.
MouseEvent read_mouse();

// ---- Text and graphics ----------------------------------------------------

// printf-like: "%Nd" gives exactly N columns, right-aligned, keeping the
// lowest N digits; "%Ns" pads to N; "%c", "%x", "%u" as usual. Ends with 0.
void format_text(char* buffer, const char* format, ...);
// The same into a buffer of size bytes (cut there, always ends with 0); gives
// the number of bytes written before the 0.
size_t format_text_n(char* buffer, size_t size, const char* format, ...);

void graphics_start(int mode, int width, int height);
void graphics_end();
// The host's name for the run, once the song is known: the window's title
// becomes "KAVEL - " and text (Shift-JIS, spaces at either end left out), or
// "KAVEL" for a text of spaces. Offline nothing shows it.
void machine_set_title(const char* text);
void text_layer_start();
void text_layer_end();
void hide_status_line();
void show_status_line();
uint16_t get_cursor_shape();
void set_cursor_shape(uint16_t shape);  // bit 13 = hidden

void clear_text();
// The cell attribute for a PC-9801 colour attribute (bit 0 visible, bit 2
// reverse, bits 5..7 colour: blue 1, red 2, green 4).
uint8_t text_attribute(uint8_t colour_attribute);
// Shift-JIS text at (column, row) rightwards; a two-byte character takes two
// cells. Each cell touched is repainted in all four planes.
void put_text(int column, int row, const char* text, uint8_t cell_attribute);
// Whether anyone will see the screen. An offline run with no screen dump
// (an export, a render, a capture) shows it to nobody, and paints nothing:
// work whose only result is the picture may be left out there.
bool screen_watched();
// Whether a key may come in this run besides the quit: live always, offline
// only when the run scripts keys. Where none can and nobody watches, what
// only follows the song on screen may be left out too.
bool keys_expected();

void set_palette(const uint8_t rgb[16][3]);
// Later lines and boxes write colour into the planes enabled by the complement
// of the plane select's low byte; high byte 0x18 = exclusive-or.
constexpr uint16_t plane_0 = 0xFE, plane_1 = 0xFD, planes_0_and_1 = 0xFC, planes_0_to_2 = 0xF8, all_planes = 0xF0;
constexpr uint16_t exclusive_or_draw = 0x1800;
void set_draw_color(uint16_t plane_select, uint8_t colour);
void draw_hline(int x1, int x2, int y);
void draw_vline(int x, int y1, int y2);
void fill_box(int x1, int y1, int x2, int y2);
void fill_box_columns(int c1, int y1, int c2, int y2);  // x 8*c1 .. 8*c2+7
// size = width bytes * 256 + height; four plane images, each height rows of
// width bytes; returns the pattern's number 0, 1, 2 ... or -1 when full.
int register_pattern(uint16_t size, const uint8_t* const planes[4], uint8_t clear_colour);
// layer 0 = mask, 1..4 = planes 0..3, drawn in one colour: select bits 8..11 the
// colour, bits 0..3 the complemented plane mask.
void draw_pattern_layer(int x, int y, int pattern, int layer, uint16_t colour_select);
