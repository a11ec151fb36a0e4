// The "--" options of the host.
#include "frame/host_options.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "display/screen.h"
#include "machine/services.h"
#include "song/rcp.h"

namespace {

// The mouse words. Offline the pointer stands over pane 1 until a click puts
// it over a pane, and the wheel turns where it stands.
struct MouseWord {
    const char* name;
    MouseAction action;
    int16_t y;   // a click: the pixel row it puts the pointer on
};
// pane_middle counts panes from 0 while the words count from 1: click1 gives row 16 + 192 / 2 =
// 112, click2 gives 208 + 96 = 304.
constexpr int16_t pane_1_row = pane_middle(0), pane_2_row = pane_middle(1);
// The wheel words carry row 0 as a filler. parse_keys replaces it with the row where the pointer
// stands when the wheel turns.
constexpr MouseWord mouse_words[] = {
    {"wheelup", MouseAction::wheel_up, 0},
    {"wheeldown", MouseAction::wheel_down, 0},
    {"click1", MouseAction::click, pane_1_row},
    {"click2", MouseAction::click, pane_2_row},
};

// Folds the ASCII letters A..Z and leaves other bytes as they are, so the result does not depend
// on the locale.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// A key that types c (space is named: "space").
bool character_key(char c, ScriptedKey& key) {
    bool shifted = false;
    // The space gets code 0 here and so fails. Both fields are overwritten, so a caller that knows
    // of a shift has to add it afterwards.
    key.bios_key = c == ' ' ? 0 : bios_character_key(c, &shifted);
    key.shift = shifted;
    return key.bios_key != 0;
}

// Times of the offline world: at most max_option_ms, about eleven and a half
// days, far inside what the board's time arithmetic holds.
constexpr int64_t max_option_ms = 1000000000;
// The range as the error lines print it, built from the limit itself so that the two cannot drift
// apart.
const std::string ms_range = "0.." + std::to_string(max_option_ms);

// Takes a whole decimal number and nothing else: "12x" fails because the reading stops before the
// end, and a number too big for 64 bits fails through the error code. On a failure value may have
// been changed already ("12x" leaves 12), so use it only after true.
bool parse_number(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The limit is tested after the number is stored, so ms can hold a value above it when the result
// is false.
bool parse_ms(const std::string& text, int64_t& ms) { return parse_number(text, ms) && ms <= max_option_ms; }

// "MS:FILE" of --screenshot and --screen-text.
bool parse_dump(const std::string& value, ScreenDump& dump) {
    // Splits at the first colon, so the file name may hold further ones: "500:a:b.png" is the file
    // "a:b.png" at 500 ms. A missing colon and an empty name are both refused.
    size_t colon = value.find(':');
    if (colon == std::string::npos || colon + 1 >= value.size()) return false;
    dump.path = value.substr(colon + 1);
    return parse_ms(value.substr(0, colon), dump.at_ms);
}

// "MS:KEY MS:KEY ..." of --keys, sorted by time (keys at the same time keep
// their order).
bool parse_keys(const std::string& value, std::vector<ScriptedKey>& keys, std::string& bad) {
    // New keys are appended to those already in the list, so several --keys add up. A blank text
    // gives true without a key, which take_keys catches. On a bad word the keys read before it
    // stay in the list.
    size_t at = 0;
    while (at < value.size()) {
        if (value[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = value.find(' ', at);
        if (end == std::string::npos) end = value.size();
        std::string word = value.substr(at, end - at);
        at = end;
        // The first colon separates time and key, so the colon key itself can be written: "100::"
        // presses ":" at 100 ms.
        size_t colon = word.find(':');
        ScriptedKey key;
        if (colon == std::string::npos || !parse_ms(word.substr(0, colon), key.at_ms) ||
            !parse_key_name(word.substr(colon + 1), key)) {
            bad = word;
            return false;
        }
        keys.push_back(key);
    }
    // The whole list is sorted, earlier --keys included. This has to come before the pointer pass
    // below, which follows the order in time, not the order typed.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
    // Gives each wheel turn the row of the last click before it, or pane 1's row when there was
    // none: "300:wheelup 200:click2" turns the wheel on row 304. Wheel rows are worked out afresh
    // on each call, so a later --keys that slips in a click also moves the wheel turns already in
    // the list.
    int16_t pointer = pane_1_row;
    for (ScriptedKey& k : keys) {
        if (k.mouse == MouseAction::click) pointer = k.mouse_y;
        else if (k.mouse != MouseAction::none) k.mouse_y = pointer;
    }
    return true;
}

}  // namespace

// Tries the readings in a fixed order: a single character, a mouse word, a named key, then f and a
// number. It fills in only what belongs to the reading that matched and leaves at_ms alone, so
// pass a fresh key: an old mouse action or key code would otherwise remain.
bool parse_key_name(const std::string& name, ScriptedKey& key) {
    bool shift = false;
    std::string rest = name;
    // The length test asks for at least one character after the prefix, so "shift++" is shift with
    // the plus key, while a bare "shift+" is not stripped and falls through as an unknown name.
    if (rest.size() > 6 && lower(rest.substr(0, 6)) == "shift+") {
        shift = true;
        rest = rest.substr(6);
    }
    // A single character is read before any folding to lower case, because "a" and "A" are
    // different keys. It also makes a lone "f" the letter and not the start of a function key.
    if (rest.size() == 1) {
        char c = rest[0];
        // Shift with a letter types the capital, as the BIOS gives it.
        if (shift && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!character_key(c, key)) return false;
        // character_key has just set shift for characters that need it, so the prefix is added
        // with "or". For "shift+1" the code stays that of "1" and only the shift flag is raised.
        key.shift = key.shift || shift;
        return true;
    }
    // From here on the names are words, and case no longer matters: "PgUp" and "pgup" are the
    // same.
    const std::string n = lower(rest);
    for (const MouseWord& m : mouse_words) {
        if (n == m.name) {
            key.mouse = m.action;
            key.mouse_y = m.y;
            key.shift = shift;
            return true;
        }
    }
    for (const PcKeyWord& k : pc_key_words) {
        // A key in the table may have no script name; the null test keeps such a row out of the
        // comparison.
        if (k.script_name && n == k.script_name) {
            key.bios_key = bios_key_word(k.key, shift);
            key.shift = shift;
            return true;
        }
    }
    // "f10" is read as the number 10. A leading zero as in "f01" is refused, as are letters after
    // the number, and bios_function_key decides which numbers exist by giving 0 for the others.
    if (n.size() >= 2 && n[0] == 'f' && n[1] != '0') {
        int number = 0;
        auto [end, error] = std::from_chars(n.data() + 1, n.data() + n.size(), number);
        if (error == std::errc() && end == n.data() + n.size() && bios_function_key(number, shift)) {
            key.bios_key = bios_function_key(number, shift);
            key.shift = shift;
            return true;
        }
    }
    return false;
}


namespace {

// The readers of a value. Each returns "" when it took the value, else the
// one line that says what is wrong.

std::string take_text(std::string& target, const HostOptionRow& row, const std::string& value) {
    // An empty value gets here from "--name=" or from an empty next word. A repeated option
    // replaces the earlier text.
    if (value.empty()) return std::string(row.name) + " needs a value: " + row.name + "=...";
    target = value;
    return "";
}

// The target may already be changed when the value is refused; that does no harm as long as the
// caller gives up on an error, as parse_host_options does.
std::string take_ms(int64_t& target, const HostOptionRow& row, const std::string& value) {
    if (!parse_ms(value, target)) return std::string(row.name) + " needs milliseconds " + ms_range + ": " + row.name + "=" + value;
    return "";
}

// A whole number in the row's range.
template <typename Number>
std::string take_number(Number& target, const HostOptionRow& row, const std::string& value) {
    // Read in 64 bits and held against the row's range before it is narrowed, so 65536 for
    // --max-passes is refused and cannot wrap to 0. A row's range therefore has to fit the type of
    // its target. Negative values already fail in parse_number.
    int64_t n = 0;
    if (!parse_number(value, n) || n < row.least || n > row.greatest)
        return std::string(row.name) + " needs a number " + std::to_string(row.least) + ".." +
               std::to_string(row.greatest) + ": " + row.name + "=" + value;
    target = Number(n);
    return "";
}

// Each use adds one dump, which is what makes the option repeatable; a refused value adds nothing.
std::string take_dump(std::vector<ScreenDump>& target, const HostOptionRow& row, const std::string& value) {
    ScreenDump dump;
    if (!parse_dump(value, dump)) return std::string(row.name) + " needs MS:FILE with MS " + ms_range + ": " + row.name + "=" + value;
    target.push_back(dump);
    return "";
}

std::string take_keys(std::vector<ScriptedKey>& target, const HostOptionRow& row, const std::string& value) {
    std::string bad;
    if (!parse_keys(value, target, bad)) return std::string(row.name) + ": not MS:KEY with MS " + ms_range + ": " + bad;
    // A value that is empty or all spaces passes parse_keys without a key, so it needs this test
    // of its own.
    if (value.find_first_not_of(' ') == std::string::npos) return std::string(row.name) + " needs MS:KEY ...";
    return "";
}

std::string take_render_format(RenderFormat& target, const HostOptionRow& row, const std::string& value) {
    const std::string word = lower(value);
    // The index of the word becomes the RenderFormat value, so render_format_words must keep the
    // order of the enum. Entry 0 is passed over and cannot be chosen by a word.
    for (size_t f = 1; f < std::size(render_format_words); ++f) {
        if (word == render_format_words[f]) {
            target = RenderFormat(f);
            return "";
        }
    }
    return std::string(row.name) + " needs one of " + row.value + ": " + row.name + "=" + value;
}

using Row = HostOptionRow;
using O = HostOptions;
using V = const std::string&;

// Every "--" option, in the order --help and the man page list them.
constexpr HostOptionRow rows[] = {
    {"--help", "", "the usage text with these options, and exit", "", 0, 0,
     [](const Row&, V, O& o) { return o.help = true, std::string(); }},
    {"--version", "", "the version, and exit", "", 0, 0,
     [](const Row&, V, O& o) { return o.version = true, std::string(); }},
    {"--offline", "", "simulated clock: no window, no sound; runs start-up to quit", "", 0, 0,
     [](const Row&, V, O& o) { return o.settings.offline = true, std::string(); }},
    {"--until", "MS", "quit (as ESC with shift) at MS milliseconds of each song; also ends an export or render there",
     "", 0, 0, [](const Row& r, V v, O& o) { return take_ms(o.settings.until_ms, r, v); }},
    {"--keys", "\"MS:KEY ...\"",
     "press KEY at MS milliseconds; KEY is a character or esc tab space enter up down left right home end "
     "pgup pgdn ins del f1..f10, optionally shift+KEY; the mouse: wheelup wheeldown (where the pointer is), "
     "click1 click2 (on a pane)",
     "", 0, 0, [](const Row& r, V v, O& o) { return take_keys(o.settings.keys, r, v); }},
    {"--capture", "FILE|DIR/",
     "write every MIDI message sent, one a line: TIME_US TICK_COUNT BYTES in hex, or TIME_US TICK_COUNT "
     "PORT BYTES (PORT A or B) on every line of a song that opens port B (- = standard output); DIR/ "
     "offline with several songs: DIR/SONG.txt for each",
     "", 0, 0,
     [](const Row& r, V v, O& o) { return take_text(o.settings.capture_path, r, v); }},
    {"--export", "FILE.mid|DIR/",
     "play the song offline into a Standard MIDI File; DIR/ (with several songs or a folder): DIR/SONG.mid "
     "for each",
     "", 0, 0, [](const Row& r, V v, O& o) { return take_text(o.settings.export_path, r, v); }},
    {"--render", "FILE.wav|DIR/",
     "play the song offline through the built-in synthesizer into a sound file, 44.1 kHz 16-bit stereo "
     "(Opus: 48 kHz), tagged with the song's title; FILE.flac, .ogg (Vorbis), .opus and .mp3 are "
     "compressed, any other name is WAV; DIR/ as for --export",
     "", 0, 0, [](const Row& r, V v, O& o) { return take_text(o.settings.render_path, r, v); }},
    {"--render-format", "wav|flac|ogg|opus|mp3",
     "the sound file of --render whatever its name, and the files of --render=DIR/",
     "by the name, wav in a DIR/", 0, 0,
     [](const Row& r, V v, O& o) { return take_render_format(o.settings.render_format, r, v); }},
    {"--max-passes", "N", "a repeat whose count is 0 plays N passes", "256, 2 in an export or render", 1, 65535,
     [](const Row& r, V v, O& o) { return take_number(o.max_passes, r, v); }},
    {"--timebase", "N", "play every song at N ticks a quarter note, whatever its file says", "the song's own",
     least_timebase, greatest_timebase, [](const Row& r, V v, O& o) { return take_number(o.timebase, r, v); }},
    {"--screenshot", "MS:FILE.png|MS:DIR/",
     "the screen after the redraws at MS ms (live: the window's); repeatable; MS:DIR/ offline with several "
     "songs: DIR/SONG.png for each",
     "", 0,
     0, [](const Row& r, V v, O& o) { return take_dump(o.settings.screenshots, r, v); }},
    {"--screen-text", "MS:FILE|MS:DIR/",
     "the text layer after the redraws at MS ms; repeatable; MS:DIR/ as for --screenshot: DIR/SONG.screen.txt",
     "", 0, 0,
     [](const Row& r, V v, O& o) { return take_dump(o.settings.screen_texts, r, v); }},
    {"--port", "NAME[,NAME2]",
     "an external MIDI port (name or number) instead of the built-in synthesizer; NAME2: a second one for "
     "the tracks on port B",
     "", 0, 0, [](const Row& r, V v, O& o) { return take_text(o.settings.port_name, r, v); }},
    {"--list-ports", "", "list the external MIDI ports, or say why there are none, and exit", "", 0, 0,
     [](const Row&, V, O& o) { return o.list_ports = true, std::string(); }},
    {"--soundfont", "FILE", "the built-in synthesizer's SoundFont",
     "/usr/share/sounds/sf2/default-GM.sf2, else FluidR3_GM.sf2 or TimGM6mb.sf2 there", 0, 0,
     [](const Row& r, V v, O& o) { return take_text(o.settings.soundfont, r, v); }},
    {"--serial", "DEVICE[,DEVICE2]",
     "the host device behind -IRS1..-IRS4; DEVICE2: a second one for the tracks on port B", "/dev/ttyS0..3", 0, 0,
     [](const Row& r, V v, O& o) { return take_text(o.settings.serial_device, r, v); }},
    {"--scale", "N", "the window's scale", "the largest that fits", 1, 16,
     [](const Row& r, V v, O& o) { return take_number(o.settings.scale, r, v); }},
    {"--fullscreen", "", "full screen", "", 0, 0,
     [](const Row&, V, O& o) { return o.settings.fullscreen = true, std::string(); }},
    {"--terminal", "", "show the screen in the terminal (the picture where it shows sixel, else the text in 80 x 30 "
     "cells), as without a display when standard input and output are a terminal; keys a terminal cannot send: "
     "Q for ESC with shift (quit at once), ! @ # $ % ^ & * for shift+1..8 (tracks 11..18)",
     "", 0, 0, [](const Row&, V, O& o) { return o.settings.terminal = true, std::string(); }},
    {"--headless", "", "play live with no screen at all (a service, a cron job): which song plays, and the errors, "
     "on standard error",
     "", 0, 0, [](const Row&, V, O& o) { return o.settings.headless = true, std::string(); }},
    {"--wire", "", "model the MPU-401's MIDI wire, 320 us a byte (a host extra)", "", 0, 0,
     [](const Row&, V, O& o) { return o.settings.wire_model = true, std::string(); }},
    {"--no-recursive", "", "a folder stands for its own songs, not for those of its subfolders too", "", 0, 0,
     [](const Row&, V, O& o) { return o.no_recursive = true, std::string(); }},
    {"--no-control-files", "", "the CM6 and GSD control files a song names are not sent before it", "", 0, 0,
     [](const Row&, V, O& o) { return o.no_control_files = true, std::string(); }},
};

// Compares the full name, dashes included and case as typed. The pointer is into the static table
// and stays valid for the whole run; nullptr means no such option.
const HostOptionRow* find_option(const std::string& name) {
    for (const HostOptionRow& o : rows) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

// Edits (a letter added, left out, changed, or two side by side swapped)
// from a to b.
size_t edit_distance(const std::string& a, const std::string& b) {
    // d[i][j] is the number of edits from the first i letters of a to the first j letters of b.
    // Against an empty text that is just the length, which fills the first row and column; the
    // rest builds on cells already filled.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            // The three choices are leaving out a letter of a, adding a letter of b, and changing
            // one into the other, which is free when they are equal.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours swapped count as one edit: "prot" to "port" costs 1, where two
            // changed letters would cost 2. The tests on i and j keep the indices two steps back
            // inside the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known option nearest to an unknown name, or "" when none is near: a
// short name may be one edit off, a longer one two, a long one three.
std::string nearest_option(const std::string& name) {
    // The leading dashes are dropped on both sides so that they do not count towards the length.
    // Folding the case lets "--HELP", which find_option does not know, lead to "--help" at
    // distance 0.
    const std::string typed = lower(name.substr(std::min<size_t>(2, name.size())));
    // The length typed decides: "prt" has 3 letters and may be one edit off, which is enough to
    // reach "port".
    const size_t allowed = typed.size() <= 3 ? 1 : typed.size() <= 7 ? 2 : 3;
    std::string best;
    // Starting one above the allowance makes the strict comparison below do both jobs: it refuses
    // names too far off, and among equally near ones it keeps the first in the table.
    size_t best_distance = allowed + 1;
    for (const HostOptionRow& o : rows) {
        // Skips the two dashes by position, so every name in the table has to begin with them.
        const size_t d = edit_distance(typed, o.name + 2);
        if (d < best_distance) best = o.name, best_distance = d;
    }
    return best;
}

}  // namespace

// A view of the static table, not a copy; it stays valid for the whole run.
std::span<const HostOptionRow> host_option_rows() { return rows; }

// Adds the range and the default to the help text, so the table states each of them once. For
// --scale the end reads "(1..16; default the largest that fits)". A range of 0 and 0 means none,
// and an empty default_value means no default; it must not be null.
std::string HostOptionRow::what_it_does() const {
    std::string text = help;
    const bool range = least != 0 || greatest != 0;
    if (range || *default_value != 0) {
        text += " (";
        if (range) text += std::to_string(least) + ".." + std::to_string(greatest);
        if (range && *default_value != 0) text += "; ";
        if (*default_value != 0) text += std::string("default ") + default_value;
        text += ")";
    }
    return text;
}

// Sorts the command line into host options and the program's own arguments, and stops at the first
// mistake with its message. unknown_option is raised only for a name not in the table, which lets
// main add the usage hint in that case alone. After an error options is filled in part.
std::string parse_host_options(int argc, char** argv, HostOptions& options, bool& unknown_option) {
    unknown_option = false;
    // Only the two lists are emptied. Settings, flags, keys and dumps keep what they hold, so
    // start from a fresh HostOptions.
    options.program_arguments.clear();
    options.host_arguments.clear();
    if (argc > 0) options.program_arguments.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // "--" ends the options: every word after it is a song's name. It
        // stays in the program's arguments to say so.
        if (argument == "--") {
            for (; i < argc; ++i) options.program_arguments.push_back(argv[i]);
            break;
        }
        // True for a word that does not begin with two dashes. Words with a single dash, such as
        // -IRS1, thus go on to the program's own arguments.
        if (argument.rfind("--", 0) != 0) {
            options.program_arguments.push_back(argv[i]);
            continue;
        }
        // The first equals sign ends the name, and the value may contain more of them. Without
        // one, substr takes the whole word as the name.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        bool has_value = equals != std::string::npos;
        std::string value = has_value ? argument.substr(equals + 1) : std::string();
        const HostOptionRow* option = find_option(name);
        if (option == nullptr) {
            unknown_option = true;
            const std::string near = nearest_option(name);
            return "unknown option: " + name + (near.empty() ? "" : " (did you mean " + near + "?)");
        }
        // Even an empty value is refused here: "--offline=" fails just as "--offline=1" does.
        if (!option->takes_value() && has_value) return name + " takes no value: " + argument;
        // "--name value": the next word is the value, unless it is an option
        // of the host itself.
        if (option->takes_value() && !has_value) {
            // A value that itself begins with two dashes can be given only in the "--name=value"
            // form. A single "-", as --capture takes for standard output, is accepted as the next
            // word.
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
                return name + " needs a value: " + name + "=...";
            value = argv[++i];
            // Rebuilt in the joined form, so that host_arguments holds one word for each option
            // however it was typed. main hands that list to make_song_files.
            argument = name + "=" + value;
        }
        options.host_arguments.push_back(argument);
        // The row goes along because the readers are shared: they take the option's name and range
        // for their messages from it.
        const std::string wrong = option->take(*option, value, options);
        if (!wrong.empty()) return wrong;
    }
    // A run that makes a file is a run of the simulated world.
    HostSettings& s = options.settings;
    // Done after the loop, like the checks that follow, so that the order of the options on the
    // command line does not matter.
    if (!s.export_path.empty() || !s.render_path.empty()) s.offline = true;
    if (s.render_format != RenderFormat::by_name && s.render_path.empty())
        return "--render-format is the format of --render, which is not given: --render=FILE or DIR/";
    // "A,B": the output of port A, then that of port B (a song's 36 tracks).
    for (auto [a, b, option] : {std::tuple{&s.port_name, &s.port_name_b, "--port"},
                                std::tuple{&s.serial_device, &s.serial_device_b, "--serial"}}) {
        // "--port=1,2" becomes "1" in port_name and "2" in port_name_b. Splitting once at the end
        // means a later "--port=3" replaces the pair as a whole, with no second name left over
        // from the first.
        const size_t comma = a->find(',');
        if (comma == std::string::npos) continue;
        *b = a->substr(comma + 1);
        // The second name has to be copied out before this cuts it off.
        a->resize(comma);
        // Refuses "1,", ",2" and "1,2,3"; in the last the second part still holds a comma. The
        // message joins the parts again and so shows the value as it was given.
        if (a->empty() || b->empty() || b->find(',') != std::string::npos)
            return std::string(option) + " names one output or two, A,B: " + option + "=" + *a + "," + *b;
    }
    return "";
}

std::vector<std::string> host_options_help() {
    std::vector<std::string> lines = {
        "",
        "Host options (before or after the others; --name value is --name=value;",
        "-- ends them, every word after it is a song). Times (MS) count from the start",
        "of each song, virtual time offline, real time live, up to " + std::to_string(max_option_ms) + ".",
    };
    // Lines are at most 80 characters with the explanation from column 29 on, which leaves 51
    // characters for its words.
    constexpr size_t width = 80, text_column = 29;
    for (const HostOptionRow& row : rows) {
        std::string line = "  " + std::string(row.name) + (row.takes_value() ? "=" + std::string(row.value) : "");
        // A label needs at least one space before the explanation, so up to 28 characters share
        // its line. "--render-format" with its values comes to 39 with the indent and gets a line
        // of its own.
        if (line.size() + 1 > text_column) {
            lines.push_back(line);
            line.clear();
        }
        // Pads a short label up to the text column; after the clear above it makes a line of
        // spaces alone.
        line.resize(text_column, ' ');
        bool first_word = true;
        const std::string text = row.what_it_does();
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find(' ', at);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(at, end - at);
            at = end + 1;
            // The first word of a line is placed without a width test. A word longer than the
            // column therefore runs over the edge whole, and no empty line is put out before it.
            if (!first_word && line.size() + 1 + word.size() > width) {
                lines.push_back(line);
                line.assign(text_column, ' ');
                first_word = true;
            }
            line += (first_word ? "" : " ") + word;
            first_word = false;
        }
        // Puts out the last line, which the loop has filled but not stored.
        lines.push_back(line);
    }
    return lines;
}

void print_host_options() {
    for (const std::string& line : host_options_help()) print_line(line.c_str());
}

namespace {

// Text as a man page line: a backslash and a hyphen escaped, and a line
// that would begin with a request made plain.
std::string roff(const std::string& text) {
    // The zero-width "\&" keeps a leading dot or apostrophe from being read as a request.
    std::string out = text.empty() || (text[0] != '.' && text[0] != '\'') ? "" : "\\&";
    for (char c : text) {
        // Each character of the source is looked at once, so the backslashes added here are not
        // escaped again.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
    }
    return out;
}

}  // namespace

// One tagged paragraph for each option: the name in bold, the value in italics, then the
// explanation in roman type on its own line. That line is where roff's guard for the first
// character counts. The full stop is added here, so the help texts in the table go without one.
std::string host_options_man_list() {
    std::string out;
    for (const HostOptionRow& row : rows) {
        out += ".TP\n\\fB" + roff(row.name);
        if (row.takes_value()) out += "=\\fI" + roff(row.value);
        out += "\\fR\n" + roff(row.what_it_does()) + ".\n";
    }
    return out;
}
