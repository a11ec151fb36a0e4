// Runs a shell command on a terminal of its own (a pseudo-terminal), as a
// user at a terminal would: its standard input, output and error are the
// terminal, it is the terminal's foreground job, and a Ctrl-C typed there
// reaches every process of the job at once.
//
//     PtyResult r = run_in_pty("kavel --export=x.mid song.rcp", PtyRun().in(dir).columns(60));
#pragma once

#include <filesystem>
#include <string>

struct PtyRun {
    std::filesystem::path dir;   // the working folder; empty: the test's own
    int width = 80;              // the terminal's columns
    std::filesystem::path interrupt_when;   // when set: Ctrl-C typed once this file of the
                                            //   job (relative to dir) is there and not empty
    int timeout_s = 60;          // the job is killed then

    PtyRun& in(const std::filesystem::path& folder) { dir = folder; return *this; }
    PtyRun& columns(int n) { width = n; return *this; }
    PtyRun& interrupted_when_file_has(const std::filesystem::path& name) { interrupt_when = name; return *this; }
    PtyRun& with_timeout(int seconds) { timeout_s = seconds; return *this; }
};

struct PtyResult {
    int status = -1;          // the shell's exit status, 128 + N after signal N
    bool timed_out = false;
    bool interrupted = false; // the Ctrl-C was typed
    std::string output;       // everything written to the terminal, as written
};

// The command runs under bash -c; KAVEL in it is replaced by the built binary.
PtyResult run_in_pty(const std::string& command, const PtyRun& how = PtyRun());
