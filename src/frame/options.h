// The command line of the program: the options of the MIDI interface and the
// file name, and the loading of the song into its block.
#pragma once

#include <cstdint>

// 0 when the settings are made and the song block holds a file that passed
// the magic check; 1 after printing the reason.
int load_song_from_arguments(int argc, char** argv);

// What stopped the last load_song_from_arguments that returned 1: the
// command line itself, or the song file (then named as opened, ".RCP" added).
enum class LoadFailure { none, command_line, not_found, no_memory, wrong_format };
struct LoadOutcome {
    LoadFailure failure = LoadFailure::none;
    const char* file_name = "";
    uint32_t file_size = 0;   // bytes; for no_memory
    int invalid_argument = 0; // for "Invalid option.": the argv index of the word
};
extern LoadOutcome last_load;

// Whether an argument is an option of the table's kind ("-..." or "/..."
// without a second "/"), not a file name.
bool is_program_option(const char* argument);

// The usage text, nine lines.
void print_usage();
// "help" or "version" when a word that is no option of the table plainly
// asks for one of them (-h, -?, /?, -help, -V, -version, in any case), else
// nullptr. Such a word gets one line on standard error that names the host's
// option, in place of the pointer after the usage.
const char* asked_for_help_or_version(const char* word);
// The usage text where it stands alone (no song, a wrong option), and a line
// after it that points to --help for the host options.
void print_usage_pointing_to_help();
// The same on standard error, for the host's line about an unknown "--"
// option: standard output may be a capture.
void print_usage_pointing_to_help_on_standard_error();
