// Placeholder until the DOS services are written.
#include "machine/services.h"
bool detect_machine() { return true; }
void print_line(const char*) {}
int open_song_file(const char*) { return 0; }
uint32_t song_file_size() { return 0; }
uint32_t read_song_file(uint8_t*, uint32_t) { return 0; }
void close_song_file() {}
uint8_t* alloc_paragraphs(uint16_t) { return nullptr; }
