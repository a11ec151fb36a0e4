// An external MIDI port, through the binary, on a JACK server of the test's
// own (the dummy driver: no sound hardware) with a MIDI monitor listening on
// it: the port is listed, a port not there is one line naming the ones that
// are, and a live run plays into the port what its capture shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/capture.h"
#include "testing/demo_song.h"
#include "testing/files.h"
#include "testing/run_kavel.h"

namespace fs = std::filesystem;

namespace {

bool have(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

class ExternalPort : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have("jackd") || !have("jack_midi_dump") || !have("jack_lsp"))
            GTEST_SKIP() << "no JACK server here (tools/setup.sh installs jackd2)";
        // One JACK test at a time on the machine: a client sometimes fails to
        // join its server while another server starts beside it (the monitor,
        // or the player's --list-ports, finding "no JACK"), whatever the
        // machine's load.
        const fs::path lock = fs::temp_directory_path() / "kavel-jack-tests.lock";
        turn = open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        if (turn >= 0) flock(turn, LOCK_EX);
        dir = fresh_test_folder("external-port");
        server = "kavel-test-" + std::to_string(getpid());
        env = "JACK_DEFAULT_SERVER=" + server + " JACK_NO_AUDIO_RESERVATION=1";
        ASSERT_TRUE(demo_song().write((dir / "song.rcp").string()));
        // JACK keeps eight servers at most on a machine, and one of a name
        // until it has gone: a server that found no room, or its name still
        // taken by the test before, waits for that one to end and tries again.
        bool up = false;
        for (int attempt = 0; attempt < 60 && !up; ++attempt) {
            fs::remove(dir / "jackd.log");
            // In step (-S): a cycle ends when every client has done its part,
            // however late on a busy machine; a server that goes on without
            // a late client loses its messages. The timeout only catches a
            // client that hangs.
            background(env + " jackd --no-realtime -S -t 10000 -d dummy -r 44100 -p 256", dir / "jackd.log",
                       dir / "jackd.pid");
            up = wait_for_port("system:playback_1", dir / "jackd.log");
            if (up) break;
            end_process(dir / "jackd.pid", SIGINT);   // an attempt that failed leaves no server behind
            const std::string log = read_file(dir / "jackd.log");
            if (log.find("Too many servers") != std::string::npos) reclaim_places_of_ended_servers();
            else if (log.find("server already active") == std::string::npos) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        ASSERT_TRUE(up) << read_file(dir / "jackd.log");
        // The monitor, line by line into its file, as it gets them (stdio
        // would keep a block back). One that could not join the server (as
        // happens when several servers start at once on a busy machine) has
        // ended: it is started again.
        bool listening = false;
        for (int attempt = 0; attempt < 10 && !listening; ++attempt) {
            background(env + " stdbuf -oL jack_midi_dump", dir / "dump.txt", dir / "dump.pid");
            listening = wait_for_port("midi-monitor:input", {}, dir / "dump.pid");
            if (!listening) end_process(dir / "dump.pid", SIGINT);
        }
        ASSERT_TRUE(listening) << read_file(dir / "dump.txt");
    }
    void TearDown() override {
        if (!dir.empty()) {
            end_process(dir / "dump.pid", SIGINT);
            end_process(dir / "jackd.pid", SIGINT);
        }
        if (turn >= 0) close(turn);   // the next JACK test's turn
    }
    // Ends the process of the pid file and waits until it has ended (or is a
    // zombie): a server has then given its place back. The server ends at
    // SIGINT; a SIGTERM may leave it running, holding one of JACK's places.
    // The monitor leaves the server at SIGINT; at SIGTERM it just dies, and
    // the server, in step, waits out its timeout for it.
    static void end_process(const fs::path& pid_file, int signal) {
        if (!fs::exists(pid_file)) return;
        const pid_t process = pid_t(std::atoi(read_file(pid_file).c_str()));
        if (process <= 0) return;
        kill(process, signal);
        for (int i = 0; i < 2000 && running(process); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fs::remove(pid_file);
    }
    // JACK keeps its servers' places in /dev/shm/jack-shm-registry: after a
    // header of 24 bytes, eight of 264 (the server's process, then its
    // name). A server that ended without giving its place back (killed)
    // keeps it for good, as JACK takes a place back only for a server of the
    // same name; the places of servers whose process is gone are emptied
    // here, as JACK does for that name.
    static void reclaim_places_of_ended_servers() {
        constexpr size_t header = 24, place = 264, places = 8;
        std::string registry = read_file("/dev/shm/jack-shm-registry");
        if (registry.size() < header + place * places) return;
        bool changed = false;
        for (size_t i = 0; i < places; ++i) {
            int32_t process = 0;
            std::memcpy(&process, registry.data() + header + place * i, sizeof process);
            if (process <= 0 || fs::exists("/proc/" + std::to_string(process))) continue;
            std::memset(registry.data() + header + place * i, 0, place);
            changed = true;
        }
        if (!changed) return;
        std::FILE* f = std::fopen("/dev/shm/jack-shm-registry", "r+b");
        if (f == nullptr) return;
        std::fwrite(registry.data(), 1, header + place * places, f);
        std::fclose(f);
    }
    static bool running(pid_t process) {
        const std::string stat = read_file("/proc/" + std::to_string(process) + "/stat");
        const size_t name_end = stat.rfind(')');
        return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
    }

    void background(const std::string& command, const fs::path& out, const fs::path& pid_file) {
        const std::string line = "(" + command + " > '" + out.string() + "' 2>&1 & echo $! > '" +
                                 pid_file.string() + "')";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    // The bound only catches a server that never comes up; a server that
    // said it could not start (its log) is not waited for.
    // A process named by its pid file that has ended will not make the
    // port: the wait ends there too.
    bool wait_for_port(const std::string& port, const fs::path& log = {}, const fs::path& pid_file = {}) {
        for (int i = 0; i < 300; ++i) {
            if (!log.empty() && read_file(log).find("Failed to open server") != std::string::npos) return false;
            const bool ended = !pid_file.empty() && !running(pid_t(std::atoi(read_file(pid_file).c_str())));
            const std::string lsp = "JACK_DEFAULT_SERVER=" + server + " jack_lsp 2>/dev/null | grep -qx '" + port + "'";
            if (std::system(lsp.c_str()) == 0) return true;
            if (ended) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The monitor's lines ("   0: f0 41 ... note on ..."): each message's bytes.
    std::vector<std::vector<uint8_t>> monitored() const {
        std::vector<std::vector<uint8_t>> messages;
        std::istringstream lines(read_file(dir / "dump.txt"));
        for (std::string line; std::getline(lines, line);) {
            const size_t colon = line.find(": ");
            if (colon == std::string::npos) continue;
            std::istringstream words(line.substr(colon + 2));
            std::vector<uint8_t> bytes;
            for (std::string w; words >> w && w.size() == 2 && std::isxdigit(uint8_t(w[0])) &&
                                std::isxdigit(uint8_t(w[1]));)
                bytes.push_back(uint8_t(std::stoi(w, nullptr, 16)));
            if (!bytes.empty()) messages.push_back(bytes);
        }
        return messages;
    }

    fs::path dir;
    std::string server, env;
    int turn = -1;
};

TEST_F(ExternalPort, IsListedAndOneNotThereNamesTheOnesThatAre) {
    const KavelResult list = run_kavel("--list-ports", KavelRun().in(dir).with_env(env));
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "0: midi-monitor:input\n") << list.err;
    EXPECT_NE(list.err.find("JACK (1 port)"), std::string::npos) << list.err;
    const KavelResult missing =
        run_kavel("--port=no-such-port --capture=c.txt song.rcp", KavelRun().in(dir).with_env(env + " env -u DISPLAY"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "kavel: --port=no-such-port: no such MIDI port; there are 0: midi-monitor:input\n");
    EXPECT_EQ(read_file(dir / "c.txt"), "");
    // The monitor gone, JACK still answers: with no port, which is not no answer.
    end_process(dir / "dump.pid", SIGINT);
    const std::string there = "JACK_DEFAULT_SERVER=" + server + " jack_lsp 2>/dev/null | grep -qx midi-monitor:input";
    for (int i = 0; i < 300 && std::system(there.c_str()) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const KavelResult none = run_kavel("--list-ports", KavelRun().in(dir).with_env(env));
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out.rfind("No MIDI output ports: tried ", 0), 0u) << none.out;
    EXPECT_NE(none.out.find("JACK (answered, no ports)"), std::string::npos) << none.out;
}

// The monitor gets the capture's messages whole and in their order: the GS
// reset first (but for the clock), the song's notes, the module silenced at the end.
TEST_F(ExternalPort, ALiveRunPlaysIntoThePort) {
    std::string display;
    if (!live_display(display)) GTEST_SKIP() << "no display and no xvfb-run";
    const KavelResult r = run_kavel("--port=monitor --until=3000 --capture=cap.txt song.rcp",
                                    KavelRun().in(dir).with_env(display + "env " + env + " SDL_AUDIODRIVER=dummy"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::vector<uint8_t>> sent;
    for (const CapturedMessage& m : read_capture(dir / "cap.txt")) sent.push_back(m.wire_bytes());
    ASSERT_FALSE(sent.empty());
    // The monitor writes as it gets them: until the last message sent is
    // there (the bound only catches one that never comes).
    std::vector<std::vector<uint8_t>> got = monitored();
    for (int i = 0; i < 2000 && (got.empty() || got.back() != sent.back()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        got = monitored();
    }
    ASSERT_FALSE(got.empty()) << read_file(dir / "dump.txt");
    const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    size_t first = 0;
    while (first < got.size() && got[first] == std::vector<uint8_t>{0xF8}) ++first;
    ASSERT_LT(first, got.size());
    EXPECT_EQ(got[first], gs_reset) << "the first message but the clock";
    EXPECT_EQ(got.back(), sent.back()) << "the last of the silencing";
    // Every message got is the next one sent, or a later one; never a message
    // cut, joined or out of order.
    size_t next = 0, note_ons = 0;
    for (const std::vector<uint8_t>& m : got) {
        while (next < sent.size() && sent[next] != m) ++next;
        ASSERT_LT(next, sent.size()) << "a message the run did not send, or out of order";
        ++next;
        note_ons += m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] != 0;
    }
    EXPECT_GT(note_ons, 10u);
}

}  // namespace
