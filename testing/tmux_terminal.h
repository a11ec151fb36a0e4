// A terminal of its own for a test: a tmux server on a socket of its own,
// with one pane of the size asked, running a shell command as a user at that
// terminal would (KAVEL in it is replaced by the built binary). The test
// reads the pane as tmux holds it, types keys into it, and waits for what
// it shows; the server goes with the object.
//
//     TmuxTerminal t("KAVEL --terminal song.rcp", TmuxRun().in(dir));
//     ASSERT_TRUE(t.wait_for([](const TmuxScreen& s) { return s.row(0).find("KAVEL") == 0; }));
//     t.keys({"Tab", "Down"});
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct TmuxRun {
    std::filesystem::path dir;      // the working folder
    int columns = 80, rows = 31;
    std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY";   // env and its words, before the command
    bool shell = false;             // an interactive bash in the pane, the command typed into it

    TmuxRun& in(const std::filesystem::path& folder) { dir = folder; return *this; }
    TmuxRun& size(int c, int r) { columns = c; rows = r; return *this; }
    TmuxRun& with_env(const std::string& words) { env = words; return *this; }
    TmuxRun& interactive() { shell = true; return *this; }
};

// A cell of the pane: its character (UTF-8, "" for the right half of a
// two-cell one) and its colours as 0xRRGGBB (-1: the terminal's default).
struct TmuxCell {
    std::string ch;
    int64_t fg = -1, bg = -1;
};

struct TmuxScreen {
    std::vector<std::string> rows;                 // capture-pane's text
    std::vector<std::vector<TmuxCell>> cells;      // the same, with colours (capture-pane -e)

    std::string row(size_t r) const { return r < rows.size() ? rows[r] : std::string(); }
    bool shows(const std::string& text) const;
    std::string text() const;   // every row, one a line
};

// A line of text as the terminal's cells (a two-cell character and an empty
// right half), colours unset: what a screen text's row shows.
std::vector<TmuxCell> terminal_cells(const std::string& utf8);

class TmuxTerminal {
public:
    // Whether tmux is there; the tests skip without it.
    static bool available();

    // Without TmuxRun::shell the pane runs the command and, once it has ended,
    // writes its status to "status" in the working folder; the modes of the
    // terminal are written before it ran and after it ended to "modes.before"
    // and "modes.after" (stty -g). The command's process id is in "pid".
    TmuxTerminal(const std::string& command, const TmuxRun& how);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    TmuxScreen screen() const;
    // The pane's modes as tmux holds them: "alternate screen, cursor shown,
    // wrap at the margin, mouse reported, in SGR form" as five 0s and 1s.
    std::string modes() const;
    // The pane takes a new size, as a terminal window resized.
    void resize(int columns, int rows) const;
    // tmux key names ("Tab", "Down", "C-z", "Escape"), or text as typed
    // (KAVEL in it is the built binary).
    void keys(const std::vector<std::string>& names) const;
    void type(const std::string& text) const;
    // Waits until the pane shows what the test waits for; false when it never
    // did before the run was taken to hang (a minute).
    bool wait_for(const std::function<bool(const TmuxScreen&)>& shown, int hang_s = 60) const;
    // Waits until the file in the working folder exists and is not empty.
    bool wait_for_file(const std::string& name, int hang_s = 60) const;

private:
    std::string tmux(const std::string& arguments) const;
    std::string socket_;
    std::filesystem::path dir_;
};
