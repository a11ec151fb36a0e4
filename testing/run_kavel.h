// Runs the built kavel binary as a user would, from a shell, and gives back
// what it did. The one place the tests start the program:
//
//     KavelResult r = run_kavel("--offline --until=600 --capture=cap.txt song.rcp", KavelRun().in(dir));
//     EXPECT_EQ(r.status, 0) << r.err;
//     std::vector<CapturedMessage> cap = read_capture(dir / "cap.txt");
//
// A run that is to be interrupted gets its signal once it has shown the
// state the test needs, never at a time:
//
//     run_kavel("--offline --screen-text=1000:on.txt song.rcp",
//               KavelRun().in(dir).stopped_by(SIGTERM).when_file_has("on.txt"));
#pragma once

#include <filesystem>
#include <functional>
#include <string>

// How the binary is run; every field has the usual default, and each has a
// setter that chains: KavelRun().in(dir).with_env("LANG=C").stopped_by(SIGTERM).when_stderr_has("...").
struct KavelRun {
    std::filesystem::path dir;   // the working folder; empty: the test's own
    std::string env;             // shell words put before the command: "LANG=C", "env -u DISPLAY", "xvfb-run -a"
    int timeout_s = 60;          // a run still going then is ended and counts as timed out
    int stop_signal = 0;         // when set: sent to the program once every condition below holds
    std::string when_stderr;     //   its standard error holds this text
    std::filesystem::path when_file;   // a file of the run (relative to dir) that is not empty
    std::string when_file_text;  //   and holds this text
    std::function<bool()> when;  //   a test's own condition (a window mapped, a pipe full)
    int ignored_signal = 0;      // when set: the program starts with this signal ignored, as nohup
                                 //   or a shell's background job starts it
    std::string redirections;    // shell redirections after the run's own ("2>&-": started without
                                 //   standard error, which then reads back empty)

    KavelRun& in(const std::filesystem::path& folder) { dir = folder; return *this; }
    KavelRun& with_env(const std::string& words) { env = words; return *this; }
    KavelRun& with_timeout(int seconds) { timeout_s = seconds; return *this; }
    // The signal is sent once the conditions named with when_* hold, and
    // once only; a run that ends before they hold gets none (signal_sent).
    KavelRun& stopped_by(int signal) { stop_signal = signal; return *this; }
    KavelRun& when_stderr_has(const std::string& text) { when_stderr = text; return *this; }
    KavelRun& when_file_has(const std::filesystem::path& name, const std::string& text = "") {
        when_file = name;
        when_file_text = text;
        return *this;
    }
    KavelRun& when_true(std::function<bool()> condition) { when = std::move(condition); return *this; }
    KavelRun& ignoring(int signal) { ignored_signal = signal; return *this; }
    KavelRun& redirected(const std::string& words) { redirections = words; return *this; }
};

struct KavelResult {
    int status = -1;          // the exit status, 128 + N after signal N, as $? has it
    bool timed_out = false;   // ended by the timeout, not by itself
    bool signal_sent = false; // the stop signal went to the program while it was running
    double signal_to_end_ms = -1;   // the wall time from that signal to the run's end
    std::string out;          // standard output
    std::string err;          // standard error
    std::filesystem::path dir;

    // A file the run wrote, named relative to its working folder, read whole.
    std::string file(const std::string& name) const;
};

// The shell words that give a live run a display: none where there is one,
// "xvfb-run -a " (a virtual one) where there is not. False when neither can
// be had: the test then skips.
bool live_display(std::string& prefix);

// arguments: the command line after the program's name, as shell words
// ("--keys=\"500:esc 700:y\"" quotes a word with spaces).
KavelResult run_kavel(const std::string& arguments, const KavelRun& how = KavelRun());
