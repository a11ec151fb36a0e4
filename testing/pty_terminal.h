// A terminal that a test plays itself: the player runs on a pseudo-terminal
// of a given size in cells and in pixels, everything it writes is kept, and
// the terminal answers its device-attributes query (ESC [ c) as the test
// says, as a sixel terminal (or another) would, and its picture-size query
// (ESC [ ? 2 ; 1 ; 0 S) when the test gives an answer.
//
//     PtyTerminal t("KAVEL --terminal song.rcp", PtyTerminalRun().in(dir).cells(128, 49).pixels(1280, 980));
//     t.wait_for([](const std::string& out) { return out.find("\033P") != std::string::npos; });
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct PtyTerminalRun {
    std::filesystem::path dir;
    int columns = 80, rows = 31;
    int x_pixels = 0, y_pixels = 0;
    std::string attributes = "\033[?62;4;22c";   // the answer to ESC [ c ("": none)
    std::string picture_size;                      // the answer to ESC [ ? 2 ; 1 ; 0 S ("": none)
    std::string env = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy";

    PtyTerminalRun& in(const std::filesystem::path& folder) { dir = folder; return *this; }
    PtyTerminalRun& cells(int c, int r) { columns = c; rows = r; return *this; }
    PtyTerminalRun& pixels(int x, int y) { x_pixels = x; y_pixels = y; return *this; }
    PtyTerminalRun& answering(const std::string& answer) { attributes = answer; return *this; }
    PtyTerminalRun& largest_picture(const std::string& answer) { picture_size = answer; return *this; }
};

class PtyTerminal {
public:
    // The command runs under bash -c in the folder; KAVEL is the built binary.
    PtyTerminal(const std::string& command, const PtyTerminalRun& how);
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // All the command wrote so far.
    std::string output() const;
    // Waits until what it wrote satisfies the test; false when it never did
    // before the run was taken to hang.
    bool wait_for(const std::function<bool(const std::string&)>& written, int hang_s = 60) const;
    // Typed at the terminal.
    void type(const std::string& bytes) const;
    // The terminal takes a new size, as its window resized (its job gets SIGWINCH).
    void resize(int columns, int rows, int x_pixels, int y_pixels) const;
    // Waits for the command's end: its status (128 + N after signal N), -1
    // when it had to be killed.
    int wait_exit(int hang_s = 60);

private:
    void read_all();
    int master_ = -1;
    pid_t child_ = -1;
    std::string answer_;
    std::string picture_answer_;
    mutable std::mutex lock_;
    mutable std::condition_variable grown_;   // told at every piece read, and at the close
    std::string output_;
    bool closed_ = false;
    std::thread reader_;
};
