// The host's own options: every argument that begins with "--". They are
// read before the program's options and taken out of the argument list, so
// that the program's option table never sees them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "machine/settings.h"

struct HostOptions {
    HostSettings settings;
    bool help = false;         // --help: the usage text and these options, exit 0
    bool version = false;      // --version, exit 0
    bool list_ports = false;   // --list-ports, exit 0
    bool no_recursive = false; // --no-recursive: a folder's subfolders are not searched
    bool no_control_files = false;   // --no-control-files: a song's CM6 and GSD files are not sent
    uint16_t max_passes = 0;   // --max-passes: the passes of a repeat whose count is 0 (0: not given)
    uint16_t timebase = 0;     // --timebase: ticks per quarter note every song plays at (0 = its own)
    std::vector<char*> program_arguments;   // argv[0] and every argument not begun with "--"
    std::vector<std::string> host_arguments;   // the "--" options as --name or --name=value
};

// One host option. The parser, the nearest-option hint, --help and the man
// page's list are all made from these rows.
struct HostOptionRow {
    const char* name;            // "--until"
    const char* value;           // the value as --help shows it ("MS", "FILE.mid|DIR/"); "" for a flag
    const char* help;            // what it does, wrapped by whoever prints it
    const char* default_value;   // what holds when it is not given ("": nothing to say)
    int64_t least, greatest;     // a number's range (both 0: not a number)
    // Takes the option (a flag's value is ""): "" when it was taken, else the
    // one line that says what is wrong with the value.
    std::string (*take)(const HostOptionRow& row, const std::string& value, HostOptions& options);

    bool takes_value() const { return *value != 0; }
    // help, then the range and the default in brackets when there are any.
    std::string what_it_does() const;
};

// Every host option, in the order --help lists them.
std::span<const HostOptionRow> host_option_rows();

// Reads the "--" options of argv into options. An option that takes a value
// has it after "=" or as the next word ("--until 5000"); a flag never takes
// the next word; "--" ends the options (it and every word after it go to the
// program's arguments). Returns "" when all were understood, else the one
// line that tells what is wrong; unknown_option is set when the line is about
// an option that does not exist (it names the nearest known one, if one is
// near; the usage text then follows it).
std::string parse_host_options(int argc, char** argv, HostOptions& options, bool& unknown_option);

// A key name of --keys ("a", "A", "esc", "shift+up", "f10" ...) as the BIOS
// gives the key. False for a name that is no key.
bool parse_key_name(const std::string& name, ScriptedKey& key);

// The host options as --help prints them after the usage text: each line at
// most 80 columns.
std::vector<std::string> host_options_help();
void print_host_options();
// The host options as the man page's list of them (roff, a .TP entry each).
std::string host_options_man_list();
