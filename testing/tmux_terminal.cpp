/*
 * Runs a private tmux server through its command line and turns what its pane shows into rows and
 * coloured cells. The constructor starts the server, with either a generated script or an
 * interactive bash in the pane. From then on each operation builds one or more tmux commands,
 * which go through a shell and come back as text. The waits poll: one captures the screen again
 * and again, the other looks at a file's size. The socket name ties the calls of one object to its
 * server, and the working folder holds the files the script writes.
 */
#include "testing/tmux_terminal.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "testing/files.h"

namespace fs = std::filesystem;

namespace {

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string shell_word(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The exit status is dropped, and a popen that fails gives the same empty string as a command that
// printed nothing.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::string with_binary(std::string line) {
    for (size_t at = 0; (at = line.find("KAVEL", at)) != std::string::npos;) {
        const std::string binary = shell_word(KAVEL_BINARY);
        line.replace(at, 5, binary);
        // Go on after the inserted path: a path that itself contains KAVEL would otherwise be
        // replaced again without end.
        at += binary.size();
    }
    return line;
}

// A newline at the end adds no empty row, while empty lines in between are kept: "a\n\nb\n" gives
// "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The 256 colours as RGB: the 16 of xterm, the cube, the greys.
int64_t rgb_of_256(int n) {
    static const int basic[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                  0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    if (n < 16) return basic[n];
    if (n < 232) {
        static const int levels[6] = {0, 95, 135, 175, 215, 255};
        // The cube counts in base 6, red first: 208 becomes 192, whose digits 5, 2, 0 give 255,
        // 135, 0, or 0xFF8700.
        n -= 16;
        return int64_t(levels[n / 36]) << 16 | levels[n / 6 % 6] << 8 | levels[n % 6];
    }
    const int v = 8 + 10 * (n - 232);
    return int64_t(v) << 16 | v << 8 | v;
}

// Two cells in the terminal: the East Asian wide and full-width characters.
bool wide(char32_t c) {
    // Half-width katakana, from 0xFF61 on, fall outside these ranges and take one cell.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6);
}

// One line of capture-pane -e into cells.
// fg, bg: the colours as the line before left them.
std::vector<TmuxCell> cells_of(const std::string& line, int64_t& fg, int64_t& bg) {
    std::vector<TmuxCell> cells;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == 0x1B && i + 1 < line.size() && line[i + 1] == '[') {
            // A sequence runs to its first byte in 0x40..0x7E. Those ending in m change the
            // colours; others are skipped and make no cell.
            size_t end = i + 2;
            while (end < line.size() && !(line[end] >= 0x40 && line[end] <= 0x7E)) ++end;
            if (end < line.size() && line[end] == 'm') {
                std::vector<int> p;
                std::string number;
                for (size_t k = i + 2; k <= end; ++k) {
                    if (line[k] == ';' || line[k] == 'm') {
                        // An empty parameter counts as 0, so ESC[m resets the colours just as
                        // ESC[0m does.
                        p.push_back(number.empty() ? 0 : std::atoi(number.c_str()));
                        number.clear();
                    } else {
                        number += line[k];
                    }
                }
                for (size_t k = 0; k < p.size(); ++k) {
                    int64_t* target = p[k] == 38 ? &fg : p[k] == 48 ? &bg : nullptr;
                    if (target && k + 1 < p.size() && p[k + 1] == 2 && k + 4 < p.size()) {
                        *target = int64_t(p[k + 2]) << 16 | p[k + 3] << 8 | p[k + 4];
                        // Step over the colour's own numbers, or a 0 among them would be taken for
                        // a reset.
                        k += 4;
                    } else if (target && k + 1 < p.size() && p[k + 1] == 5 && k + 2 < p.size()) {
                        *target = rgb_of_256(p[k + 2]);
                        k += 2;
                    } else if (p[k] == 0) {
                        fg = bg = -1;
                    } else if (p[k] == 39) {
                        fg = -1;
                    } else if (p[k] == 49) {
                        bg = -1;
                    } else if (p[k] >= 30 && p[k] <= 37) {
                        fg = rgb_of_256(p[k] - 30);
                    } else if (p[k] >= 40 && p[k] <= 47) {
                        bg = rgb_of_256(p[k] - 40);
                    } else if (p[k] >= 90 && p[k] <= 97) {
                        fg = rgb_of_256(p[k] - 90 + 8);
                    } else if (p[k] >= 100 && p[k] <= 107) {
                        bg = rgb_of_256(p[k] - 100 + 8);
                    }
                }
            }
            // In a sequence cut off by the end of the line, end is line.size(), so this ends the
            // loop.
            i = end + 1;
            continue;
        }
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + length > line.size()) length = line.size() - i;
        // The shift leaves the payload bits of the lead byte: E3 81 82 starts as 3, then becomes
        // 0xC1 and 0x3042, a wide character.
        char32_t code = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) code = code << 6 | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        cells.push_back(TmuxCell{line.substr(i, length), fg, bg});
        // The empty right half keeps a cell's index equal to its column.
        if (wide(code)) cells.push_back(TmuxCell{"", fg, bg});
        i += length;
    }
    return cells;
}

// Counts the terminals of this process; together with the process id it gives each one a different
// socket name.
std::atomic<int> sessions{0};

}  // namespace

std::vector<TmuxCell> terminal_cells(const std::string& utf8) {
    int64_t fg = -1, bg = -1;
    return cells_of(utf8, fg, bg);
}

// Looks within single rows, so text that wraps onto the next row is not found.
bool TmuxScreen::shows(const std::string& text) const {
    for (const std::string& r : rows)
        if (r.find(text) != std::string::npos) return true;
    return false;
}

std::string TmuxScreen::text() const {
    std::string out;
    for (const std::string& r : rows) out += r + "\n";
    return out;
}

bool TmuxTerminal::available() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string TmuxTerminal::tmux(const std::string& arguments) const {
    // -f /dev/null keeps the user's tmux configuration out. The arguments go to the shell as they
    // are, so callers must quote them, and errors show up only as empty output.
    return output_of("LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null " + arguments + " 2>/dev/null");
}

TmuxTerminal::TmuxTerminal(const std::string& command, const TmuxRun& how) : dir_(how.dir) {
    socket_ = "kavel-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++);
    std::string pane_command;
    if (how.shell) {
        pane_command = how.env + " PS1='$ ' bash --norc --noprofile -i";
    } else {
        // exec keeps the process id that $$ wrote to pid. status gets its name by a rename after
        // modes.after is written, so whoever sees it finds both complete. The closing sleep keeps
        // the pane open for its last screen to be read. The stream closes at the end of this
        // block, before tmux starts the script.
        std::ofstream script(dir_ / "run.sh");
        // A Ctrl-C typed for the command must not end the script that waits
        // for it (a trap, not an ignore, which the command would inherit).
        script << "trap : INT QUIT\n"
               << "stty -g > modes.before\n"
               << "bash -c " << shell_word("echo $$ > pid; exec " + how.env + " " + with_binary(command)) << "\n"
               << "echo $? > status.part\n"
               << "stty -g > modes.after\n"
               << "mv status.part status\n"
               << "exec sleep 600\n";   // a server left by a test that was killed goes too
        pane_command = "bash run.sh";
    }
    tmux("new-session -d -x " + std::to_string(how.columns) + " -y " + std::to_string(how.rows) + " -c " +
         shell_word(dir_.string()) + " " + shell_word(pane_command));
    if (how.shell && !command.empty()) {
        // The prompt set through PS1 above shows that bash is ready for input.
        wait_for([](const TmuxScreen& s) { return s.shows("$"); });
        type(command);
        keys({"Enter"});
    }
}

TmuxTerminal::~TmuxTerminal() { tmux("kill-server"); }

TmuxScreen TmuxTerminal::screen() const {
    TmuxScreen s;
    s.rows = lines_of(tmux("capture-pane -p"));
    int64_t fg = -1, bg = -1;   // capture-pane -e sets a colour again only where it changes
    // -N keeps trailing spaces, so a row of cells can reach further right than the same row of
    // text.
    for (const std::string& line : lines_of(tmux("capture-pane -p -e -N"))) s.cells.push_back(cells_of(line, fg, bg));
    return s;
}

std::string TmuxTerminal::modes() const {
    std::string m = tmux("display-message -p '#{alternate_on}#{cursor_flag}#{wrap_flag}#{mouse_standard_flag}#{mouse_sgr_flag}'");
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}

void TmuxTerminal::resize(int columns, int rows) const {
    tmux("resize-window -x " + std::to_string(columns) + " -y " + std::to_string(rows));
}

void TmuxTerminal::keys(const std::vector<std::string>& names) const {
    std::string words;
    for (const std::string& n : names) words += " " + shell_word(n);
    tmux("send-keys" + words);
}

// -l sends the characters literally: "Enter" arrives as five letters, where keys() would press the
// key.
void TmuxTerminal::type(const std::string& text) const { tmux("send-keys -l " + shell_word(with_binary(text))); }

// Every look is a fresh capture, and the deadline is checked before it, so hang_s of 0 returns
// false without looking. The steady clock keeps changes of the system time out of the wait.
bool TmuxTerminal::wait_for(const std::function<bool(const TmuxScreen&)>& shown, int hang_s) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(hang_s);
    while (std::chrono::steady_clock::now() < give_up) {
        if (shown(screen())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));   // between two looks
    }
    return false;
}

bool TmuxTerminal::wait_for_file(const std::string& name, int hang_s) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(hang_s);
    while (std::chrono::steady_clock::now() < give_up) {
        std::error_code e;
        // For a missing file file_size returns the largest value and sets e, so the size alone
        // would pass; e is read after the call has set it.
        if (fs::file_size(dir_ / name, e) > 0 && !e) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
