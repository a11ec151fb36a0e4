// The "--" options of the host.
#include "frame/host_options.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <tuple>
#include <vector>

#include "machine/services.h"

namespace {

// The mouse words. Offline the pointer stands over pane 1 until a click puts
// it over a pane, and the wheel turns where it stands.
struct MouseWord {
    const char* name;
    MouseAction action;
    int16_t y;   // a click: the pixel row it puts the pointer on
};
constexpr int16_t pane_1_row = 112, pane_2_row = 304;
constexpr MouseWord mouse_words[] = {
    {"wheelup", MouseAction::wheel_up, 0},
    {"wheeldown", MouseAction::wheel_down, 0},
    {"click1", MouseAction::click, pane_1_row},
    {"click2", MouseAction::click, pane_2_row},
};

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// A key that types c (space is named: "space").
bool character_key(char c, ScriptedKey& key) {
    bool shifted = false;
    key.bios_key = c == ' ' ? 0 : bios_character_key(c, &shifted);
    key.shift = shifted;
    return key.bios_key != 0;
}

// Times of the offline world: at most max_option_ms, about eleven and a half
// days, far inside what the board's time arithmetic holds.
constexpr int64_t max_option_ms = 1000000000;
const std::string ms_range = "0.." + std::to_string(max_option_ms);

bool parse_number(const std::string& text, int64_t& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool parse_ms(const std::string& text, int64_t& ms) { return parse_number(text, ms) && ms <= max_option_ms; }

// "MS:FILE" of --screenshot and --screen-text.
bool parse_dump(const std::string& value, ScreenDump& dump) {
    size_t colon = value.find(':');
    if (colon == std::string::npos || colon + 1 >= value.size()) return false;
    dump.path = value.substr(colon + 1);
    return parse_ms(value.substr(0, colon), dump.at_ms);
}

// "MS:KEY MS:KEY ..." of --keys, sorted by time (keys at the same time keep
// their order).
bool parse_keys(const std::string& value, std::vector<ScriptedKey>& keys, std::string& bad) {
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
        size_t colon = word.find(':');
        ScriptedKey key;
        if (colon == std::string::npos || !parse_ms(word.substr(0, colon), key.at_ms) ||
            !parse_key_name(word.substr(colon + 1), key)) {
            bad = word;
            return false;
        }
        keys.push_back(key);
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.at_ms < b.at_ms; });
    int16_t pointer = pane_1_row;
    for (ScriptedKey& k : keys) {
        if (k.mouse == MouseAction::click) pointer = k.mouse_y;
        else if (k.mouse != MouseAction::none) k.mouse_y = pointer;
    }
    return true;
}

}  // namespace

bool parse_key_name(const std::string& name, ScriptedKey& key) {
    bool shift = false;
    std::string rest = name;
    if (rest.size() > 6 && lower(rest.substr(0, 6)) == "shift+") {
        shift = true;
        rest = rest.substr(6);
    }
    if (rest.size() == 1) {
        char c = rest[0];
        // Shift with a letter types the capital, as the BIOS gives it.
        if (shift && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!character_key(c, key)) return false;
        key.shift = key.shift || shift;
        return true;
    }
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
        if (k.script_name && n == k.script_name) {
            key.bios_key = bios_key_word(k.key, shift);
            key.shift = shift;
            return true;
        }
    }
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

// Every "--" option, as --help lists it: a flag, a text kept as it is, or one
// whose value parse_host_options reads by its name (a time, a number, keys,
// a dump). All but a flag take a value: --name=value, or --name value with
// the value as the next word.
struct KnownOption {
    const char* name;
    bool* (*flag)(HostOptions&) = nullptr;
    std::string* (*text)(HostOptions&) = nullptr;
    bool takes_value() const { return flag == nullptr; }
};
constexpr KnownOption known_options[] = {
    {"--help", [](HostOptions& o) { return &o.help; }},
    {"--version", [](HostOptions& o) { return &o.version; }},
    {"--list-ports", [](HostOptions& o) { return &o.list_ports; }},
    {"--offline", [](HostOptions& o) { return &o.settings.offline; }},
    {"--fullscreen", [](HostOptions& o) { return &o.settings.fullscreen; }},
    {"--wire", [](HostOptions& o) { return &o.settings.wire_model; }},
    {"--capture", nullptr, [](HostOptions& o) { return &o.settings.capture_path; }},
    {"--export", nullptr, [](HostOptions& o) { return &o.settings.export_path; }},
    {"--render", nullptr, [](HostOptions& o) { return &o.settings.render_path; }},
    {"--port", nullptr, [](HostOptions& o) { return &o.settings.port_name; }},
    {"--soundfont", nullptr, [](HostOptions& o) { return &o.settings.soundfont; }},
    {"--serial", nullptr, [](HostOptions& o) { return &o.settings.serial_device; }},
    {"--until"}, {"--keys"}, {"--max-passes"}, {"--timebase"}, {"--screenshot"}, {"--screen-text"}, {"--scale"},
};

const KnownOption* find_option(const std::string& name) {
    for (const KnownOption& o : known_options) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

// Edits (a letter added, left out, changed, or two side by side swapped)
// from a to b.
size_t edit_distance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known option nearest to an unknown name, or "" when none is near: a
// short name may be one edit off, a longer one two, a long one three.
std::string nearest_option(const std::string& name) {
    const std::string typed = lower(name.substr(std::min<size_t>(2, name.size())));
    const size_t allowed = typed.size() <= 3 ? 1 : typed.size() <= 7 ? 2 : 3;
    std::string best;
    size_t best_distance = allowed + 1;
    for (const KnownOption& o : known_options) {
        const size_t d = edit_distance(typed, o.name + 2);
        if (d < best_distance) best = o.name, best_distance = d;
    }
    return best;
}

}  // namespace

std::string parse_host_options(int argc, char** argv, HostOptions& options, bool& unknown_option) {
    unknown_option = false;
    options.program_arguments.clear();
    options.host_arguments.clear();
    if (argc > 0) options.program_arguments.push_back(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.rfind("--", 0) != 0) {
            options.program_arguments.push_back(argv[i]);
            continue;
        }
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        bool has_value = equals != std::string::npos;
        std::string value = has_value ? argument.substr(equals + 1) : std::string();
        const KnownOption* option = find_option(name);
        if (option == nullptr) {
            unknown_option = true;
            const std::string near = nearest_option(name);
            return "unknown option: " + name + (near.empty() ? "" : " (did you mean " + near + "?)");
        }
        if (!option->takes_value() && has_value) return name + " takes no value: " + argument;
        // "--name value": the next word is the value, unless it is an option
        // of the host itself.
        if (option->takes_value() && !has_value) {
            if (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0)
                return name + " needs a value: " + name + "=...";
            value = argv[++i];
            has_value = true;
            argument = name + "=" + value;
        }
        options.host_arguments.push_back(argument);
        HostSettings& s = options.settings;
        if (option->flag) {
            *option->flag(options) = true;
            continue;
        }
        if (option->text) {
            if (value.empty()) return name + " needs a value: " + name + "=...";
            *option->text(options) = value;
            continue;
        }

        if (name == "--until") {
            if (!parse_ms(value, s.until_ms)) return "--until needs milliseconds " + ms_range + ": " + argument;
        } else if (name == "--scale") {
            int64_t scale = 0;
            if (!parse_number(value, scale) || scale < 1 || scale > 16) return "--scale needs a number 1..16: " + argument;
            s.scale = int(scale);
        } else if (name == "--max-passes") {
            int64_t passes = 0;
            if (!parse_ms(value, passes) || passes < 1 || passes > 65535)
                return "--max-passes needs a number 1..65535: " + argument;
            options.max_passes = uint16_t(passes);
        } else if (name == "--timebase") {
            int64_t timebase = 0;
            if (!parse_number(value, timebase) || timebase < 24 || timebase > 480)
                return "--timebase needs a number 24..480: " + argument;
            options.timebase = uint16_t(timebase);
        } else if (name == "--keys") {
            std::string bad;
            if (!parse_keys(value, s.keys, bad)) return "--keys: not MS:KEY with MS " + ms_range + ": " + bad;
            if (value.find_first_not_of(' ') == std::string::npos) return "--keys needs MS:KEY ...";
        } else if (name == "--screenshot" || name == "--screen-text") {
            ScreenDump dump;
            if (!parse_dump(value, dump)) return name + " needs MS:FILE with MS " + ms_range + ": " + argument;
            (name == "--screenshot" ? s.screenshots : s.screen_texts).push_back(dump);
        }
    }
    // A run that makes a file is a run of the simulated world.
    HostSettings& s = options.settings;
    if (!s.export_path.empty() || !s.render_path.empty()) s.offline = true;
    // "A,B": the output of port A, then that of port B (a song's 36 tracks).
    for (auto [a, b, option] : {std::tuple{&s.port_name, &s.port_name_b, "--port"},
                                std::tuple{&s.serial_device, &s.serial_device_b, "--serial"}}) {
        const size_t comma = a->find(',');
        if (comma == std::string::npos) continue;
        *b = a->substr(comma + 1);
        a->resize(comma);
        if (a->empty() || b->empty() || b->find(',') != std::string::npos)
            return std::string(option) + " names one output or two, A,B: " + option + "=" + *a + "," + *b;
    }
    return "";
}

void print_host_options() {
    static const char* const lines[] = {
        "",
        "Host options (before or after the others; --name value is --name=value):",
        "Times (MS) count from the start of each song: virtual time offline, real time live.",
        "  --offline                  simulated clock: no window, no sound; runs start-up to quit",
        "  --until=MS                 quit (as ESC with shift) at MS milliseconds (also ends an export or render)",
        "  --keys=\"MS:KEY ...\"        press KEY at MS milliseconds; KEY is a character or",
        "                             esc tab space enter up down left right home end pgup pgdn",
        "                             ins del f1..f10, optionally shift+KEY; the mouse: wheelup",
        "                             wheeldown (where the pointer is) click1 click2 (on a pane)",
        "  --capture=FILE             write every MIDI message sent, one a line (- = standard output)",
        "  --export=FILE.mid          play the song offline into a Standard MIDI File",
        "                             (kavel --export=song.mid song.rcp)",
        "  --render=FILE.wav          play the song offline through the built-in synthesizer into",
        "                             a 44.1 kHz 16-bit stereo WAV file (kavel --render=song.wav song.rcp)",
        "  --max-passes=N             a repeat whose count is 0 plays N passes (default 256; 2 in an export or render)",
        "  --timebase=N               play every song at N ticks a quarter note, whatever its file",
        "                             says (48: as the songs of 48 ticks are played)",
        "  --screenshot=MS:FILE.png   the screen after the redraws at MS ms (repeatable)",
        "  --screen-text=MS:FILE      the text layer after the redraws at MS ms (repeatable)",
        "  --port=NAME[,NAME2]        an external MIDI port instead of the built-in synthesizer;",
        "                             NAME2: a second one for the tracks on port B",
        "  --list-ports               list the external MIDI ports and exit",
        "  --soundfont=FILE           the built-in synthesizer's SoundFont",
        "  --serial=DEVICE[,DEVICE2]  the host device behind -IRS1..-IRS4 (default /dev/ttyS0..3);",
        "                             DEVICE2: a second one for the tracks on port B",
        "  --scale=N                  window scale 1..16 (default: the largest that fits)",
        "  --fullscreen               full screen",
        "  --wire                     model the MPU-401's MIDI wire, 320 us a byte (a host extra)",
        "  --help, --version          this text / the version, and exit",
    };
    for (const char* line : lines) print_line(line);
}
