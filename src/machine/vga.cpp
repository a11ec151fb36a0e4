// Placeholder until the VGA is written.
#include "machine/vga.h"
#include "machine/services.h"
static TextCell blank_;
uint8_t vga_pixel(int, int) { return 0; }
void vga_palette_entry(int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 0; }
const TextCell& vga_text_cell(int, int) { return blank_; }
uint32_t vga_generation() { return 0; }
bool vga_write_png(const char*) { return false; }
bool vga_write_screen_text(const char*) { return false; }
void vga_reset() {}
void format_text(char* buffer, const char*, ...) { buffer[0] = 0; }
void graphics_start(int, int, int) {}
void graphics_end() {}
void text_layer_start() {}
void text_layer_end() {}
void hide_status_line() {}
void show_status_line() {}
uint16_t get_cursor_shape() { return 0; }
void set_cursor_shape(uint16_t) {}
void clear_text() {}
uint8_t text_attribute(uint8_t a) { return a; }
void put_text(int, int, const char*, uint8_t) {}
void set_palette(const uint8_t[16][3]) {}
void set_draw_color(uint16_t, uint8_t) {}
void draw_hline(int, int, int) {}
void draw_vline(int, int, int) {}
void fill_box(int, int, int, int) {}
void fill_box_columns(int, int, int, int) {}
int register_pattern(uint16_t, const uint8_t* const[4], uint8_t) { return -1; }
void draw_pattern_layer(int, int, int, int, uint16_t) {}
