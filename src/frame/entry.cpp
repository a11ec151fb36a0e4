// The program entry. The host's "--" options come off the command line
// first and go to the machine as settings; the rest is the program's own
// command line, argv[0] included.
#include <cstdio>
#include <string>
#include <vector>

#include "frame/host_options.h"
#include "frame/main_loop.h"
#include "frame/options.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "sequencer/play_state.h"

namespace {

// The host's own lines: plain text as typed, never Shift-JIS.
void print_host_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

uint32_t current_tick_count() { return tick_count.load(); }

}  // namespace

int main(int argc, char** argv) {
    HostOptions options;
    bool unknown_option = false;
    const std::string error = parse_host_options(argc, argv, options, unknown_option);
    if (!error.empty()) {
        print_host_line(error);
        if (unknown_option) print_usage();
        return 1;
    }
    if (options.help) {
        print_usage();
        print_host_options();
        return 0;
    }
    if (options.version) {
        print_host_line("KAVEL " KAVEL_VERSION);
        return 0;
    }
    if (options.list_ports) {
        machine_list_midi_ports();
        return 0;
    }

    if (!detect_machine()) {
        print_line("This program is for PC/AT, not for PC-9801.");
        return 1;
    }
    options.settings.read_tick_count = current_tick_count;
    machine_start(options.settings);
    std::vector<char*> arguments = options.program_arguments;
    const int count = int(arguments.size());
    arguments.push_back(nullptr);
    int status = run_player(count, arguments.data());
    machine_stop();
    // Offline the files are the run's purpose: one that could not be written
    // (its line is out already) fails the run.
    if (status == 0 && options.settings.offline && machine_outputs_failed()) status = 1;
    return status;
}
