// The command line and the loading of the song.
//
// One file name and any number of options, in any order; an option begins
// with "-" or "/" and is compared in lower case. Everything reported goes to
// standard output as one line before the screen is touched, and the first
// error ends the run.
#include "frame/options.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "machine/services.h"
#include "midi/midi_port.h"
#include "song/song_image.h"

namespace {

struct InterfaceOption {
    const char* text;      // after the "-" or "/", in lower case
    PortKind port_kind;
    uint16_t uart_base;    // the serial_base it chooses; 0 = left as it is
};

// COM3 and COM4 sit at the bases of the serial boards this program was made
// for, not at the usual 0x3E8 and 0x2E8.
constexpr InterfaceOption interface_options[] = {
    {"impu", PortKind::mpu401, 0},
    {"irs", PortKind::com1, 0x3F8},
    {"irs1", PortKind::com1, 0x3F8},
    {"irs2", PortKind::com2, 0x2F8},
    {"irs3", PortKind::com3, 0x3220},
    {"irs4", PortKind::com4, 0x3228},
};

constexpr const char* usage_lines[] = {
    "KAVEL For NEC PC-9801 and IBM PC/AT",
    "a light player and browser for RCP file",
    "Usage: KAVEL [option] <filename>",
    "Option:",
    "       -IMPU: use MPU-401 interface(Default)",
    "       -IRS1: use RS-232C interface COM1",
    "       -IRS2: use RS-232C interface COM2",
    "       -IRS3: use RS-232C interface COM3",
    "       -IRS4: use RS-232C interface COM4",
};

// The messages in Shift-JIS, as the program prints them.
constexpr char file_not_found[] =   // ファイルが見つかりません
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
constexpr char no_memory[] =        // メモリが確保できませんでした
    "\x83\x81\x83\x82\x83\x8A\x82\xAA\x8A\x6D\x95\xDB\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD";
constexpr char wrong_format[] =     // データ形式が違います
    "\x83\x66\x81\x5B\x83\x5E\x8C\x60\x8E\xAE\x82\xAA\x88\xE1\x82\xA2\x82\xDC\x82\xB7";

constexpr char rcp_extension[] = ".RCP";
constexpr uint32_t read_piece = 32768;   // 2048 paragraphs a read
constexpr uint32_t paragraph_limit = 0xFFFF;

// Any path the host can open, with ".RCP" and the terminator.
char file_name[PATH_MAX + sizeof rcp_extension];

void lower_case(char* text) {
    for (char* c = text; *c != 0; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
    }
}

int fail(LoadFailure why) {
    last_load.failure = why;
    return 1;
}

}  // namespace

LoadOutcome last_load;

// The options of the table, and nothing that merely begins with "/": a name
// such as /home/song.rcp has a second "/", which no option has.
bool is_program_option(const char* argument) {
    if (argument[0] == '-') return true;
    return argument[0] == '/' && std::strchr(argument + 1, '/') == nullptr;
}

void print_usage() {
    for (const char* line : usage_lines) print_line(line);
}

namespace {

// Whether a word is the text, in any case.
bool same_word(const char* word, const char* text) {
    for (; *word != '\0' && *text != '\0'; ++word, ++text) {
        const char c = *word >= 'A' && *word <= 'Z' ? char(*word - 'A' + 'a') : *word;
        if (c != *text) return false;
    }
    return *word == *text;
}

}  // namespace

const char* asked_for_help_or_version(const char* word) {
    if (word[0] == '\0') return nullptr;
    const char* option = word + 1;
    if (same_word(option, "h") || same_word(option, "?") || same_word(option, "help")) return "help";
    if (same_word(option, "v") || same_word(option, "version")) return "version";
    return nullptr;
}

constexpr char help_pointer[] = "Try 'kavel --help' for the host options.";

void print_usage_pointing_to_help() {
    print_usage();
    print_line(help_pointer);
}

void print_usage_pointing_to_help_on_standard_error() {
    for (const char* line : usage_lines) std::fprintf(stderr, "%s\n", line);
    std::fprintf(stderr, "%s\n", help_pointer);
    std::fflush(stderr);
}

int load_song_from_arguments(int argc, char** argv) {
    last_load = LoadOutcome{};
    if (argc <= 1) {
        print_usage_pointing_to_help();
        return fail(LoadFailure::command_line);
    }

    bool have_name = false;
    bool name_too_long = false;
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        if (is_program_option(argument)) {
            lower_case(argument);
            const InterfaceOption* match = nullptr;
            for (const InterfaceOption& o : interface_options) {
                if (std::strcmp(argument + 1, o.text) == 0) match = &o;
            }
            if (match == nullptr) {
                last_load.invalid_argument = i;
                print_line("Invalid option.\n");
                if (asked_for_help_or_version(argument) != nullptr) print_usage();
                else print_usage_pointing_to_help();
                return fail(LoadFailure::command_line);
            }
            midi_port.port_kind = match->port_kind;
            if (match->uart_base != 0) midi_port.serial_base = match->uart_base;
        } else {
            if (have_name) {
                print_line("... too many filenames");
                return fail(LoadFailure::command_line);
            }
            have_name = true;
            const size_t length = std::strlen(argument);
            name_too_long = length >= PATH_MAX;
            if (!name_too_long) std::memcpy(file_name, argument, length + 1);
        }
    }
    if (!have_name) {
        print_line("No file name.\n");
        print_usage_pointing_to_help();
        return fail(LoadFailure::command_line);
    }

    // A name longer than any path cannot name a file.
    if (name_too_long) {
        print_line(file_not_found);
        return fail(LoadFailure::not_found);
    }
    if (std::strchr(file_name, '.') == nullptr) std::strcat(file_name, rcp_extension);
    last_load.file_name = file_name;
    if (open_song_file(file_name) == 0) {
        print_line(file_not_found);
        return fail(LoadFailure::not_found);
    }

    const uint32_t file_size = song_file_size();
    last_load.file_size = file_size;
    const uint64_t total = uint64_t(file_size) + relocation_room;
    uint64_t paragraphs = (total + 15) / 16;
    // A file shorter than its header still gets a whole header and one track
    // header, read as zeros where the file ends.
    if (paragraphs < song_block_minimum / 16) paragraphs = song_block_minimum / 16;
    uint8_t* block = paragraphs <= paragraph_limit ? alloc_paragraphs(uint16_t(paragraphs)) : nullptr;
    if (block == nullptr) {
        close_song_file();
        print_line(no_memory);
        return fail(LoadFailure::no_memory);
    }

    // Reads stop at the end of the file: the whole file lands in the block.
    uint8_t* to = block;
    uint32_t left = uint32_t(total);
    uint32_t loaded = 0;
    while (left > read_piece) {
        loaded += read_song_file(to, read_piece);
        to += read_piece;
        left -= read_piece;
    }
    loaded += read_song_file(to, left);
    close_song_file();

    song_image.block = block;
    song_image.block_size = uint32_t(paragraphs * 16);
    song_image.loaded_size = loaded;

    // The RCP 2.0 magic, or the RCP 3.0 one; nothing else is a song.
    if (!identify_song()) {
        print_line(wrong_format);
        return fail(LoadFailure::wrong_format);
    }
    // The program reads zeros where the file ends; the user hears of it.
    if (loaded < song_image.header_bytes) {
        std::fprintf(stderr, "kavel: %s: the file ends inside its header (%u of %u bytes); the rest reads as zeros\n",
                     file_name, unsigned(loaded), unsigned(song_image.header_bytes));
        std::fflush(stderr);
    }
    return 0;
}
