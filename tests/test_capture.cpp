// The capture file: one line per message, `<time_us> <tick_count> <bytes>`,
// fed through the interfaces' byte calls as the virtual board feeds them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/shared/midi_capture.h"
#include "host/shared/midi_out.h"
#include "machine/settings.h"
#include "testing/files.h"

namespace {

int64_t fake_now_us = 0;
uint32_t fake_ticks = 0;
int64_t fake_clock() { return fake_now_us; }
uint32_t fake_tick_count() { return fake_ticks; }

class Capture : public ::testing::Test {
protected:
    void SetUp() override {
        machine_reset();
        path_ = (std::filesystem::temp_directory_path() /
                 ("kavel_capture_" + std::to_string(::getpid()) + ".txt"))
                    .string();
        fake_now_us = 0;
        fake_ticks = 0;
        host_midi_set_clock(fake_clock);
        HostSettings s;
        s.offline = true;
        s.capture_path = path_;
        host_midi_start(s);
        ProgramProbe probe;
        probe.tick_count = fake_tick_count;
        machine_set_program_probe(probe);
    }
    void TearDown() override {
        host_midi_stop();
        host_midi_set_clock(nullptr);
        std::filesystem::remove(path_);
    }

    // Bytes on the MPU-401, each 10 us after the one before.
    void mpu(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) {
            host_mpu_byte(b);
            fake_now_us += 10;
        }
    }
    std::vector<std::string> lines() {
        host_midi_stop();
        return read_lines(path_);
    }

    std::string path_;
};

TEST_F(Capture, LinesFollowTheWire) {
    fake_now_us = 1000;
    fake_ticks = 7;
    mpu({0xF8});                      // clock alone
    mpu({0x90, 0x3C, 0x64});          // note on
    fake_ticks = 8;
    mpu({0x3E, 0x64});                // under running status: just the data bytes
    mpu({0xC1, 0x05});                // program change
    // The GS reset from the main loop with the tick's clock inside it.
    mpu({0xF0, 0x41, 0x10, 0x42, 0x12});
    fake_ticks = 9;
    mpu({0xF8});
    mpu({0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    mpu({0x22});                      // no status before it
    mpu({0x80, 0x3C});                // cut short by the end of the run

    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "1000 7 F8",
                           "1010 7 90 3C 64",
                           "1040 8 3E 64",
                           "1060 8 C1 05",
                           "1080 8 F0 41 10 42 12 40 00 7F 00 41 F7",
                           "1130 9 F8",
                           "1200 9 22",
                           "1210 9 80 3C",
                       }));
}

TEST_F(Capture, UartFeedsTheCaptureToo) {
    host_serial_byte(0x3F8, 0xB0, 38400);
    host_serial_byte(0x3F8, 0x07, 38400);
    host_serial_byte(0x3F8, 0x64, 38400);
    EXPECT_EQ(lines(), (std::vector<std::string>{"0 0 B0 07 64"}));
}

TEST_F(Capture, LongExclusiveStaysOnOneLine) {
    std::string expected = "0 0 F0";
    host_mpu_byte(0xF0);
    for (int i = 0; i < 700; ++i) {
        host_mpu_byte(uint8_t(i & 0x7F));
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", i & 0x7F);
        expected += hex;
    }
    host_mpu_byte(0xF7);
    expected += " F7";
    EXPECT_EQ(lines(), (std::vector<std::string>{expected}));
}

// Every line stands at the time of its first byte, and the lines are in
// time order: a message is written when it is whole (or cut), so what went
// out after its first byte, on its own wire (a real-time byte inside it) or
// on the other port's, waits for it.
TEST_F(Capture, LinesAreInTheOrderOfTheirFirstBytes) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::vector<uint8_t>>> bytes;   // port, bytes
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a clock inside an exclusive that a status byte cuts",
         {{0, {0xF0, 0x41, 0xF8, 0x10, 0x90, 0x3C, 0x64}}},
         {"0 0 F0 41 10", "20 0 F8", "40 0 90 3C 64"}},
        {"a clock inside a message that a status byte cuts, then one inside the next",
         {{0, {0x90, 0x3C, 0xF8, 0xB0, 0xF8, 0x07, 0x64}}},
         {"0 0 90 3C", "20 0 F8", "30 0 B0 07 64", "40 0 F8"}},
        {"the other port sends while an exclusive is open",
         {{0, {0xF0, 0x41}}, {1, {0x90, 0x3C, 0x64}}, {0, {0x10, 0xF7}}},
         {"0 0 A F0 41 10 F7", "20 0 B 90 3C 64"}},
        {"each port's message waits for the other's that began before it",
         {{0, {0x90}}, {1, {0xC0}}, {0, {0x3C}}, {1, {0x05}}, {0, {0x64}}},
         {"0 0 A 90 3C 64", "10 0 B C0 05"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        bool two_ports = false;
        for (const auto& [port, bytes] : c.bytes) two_ports = two_ports || port == 1;
        if (two_ports) capture_show_ports();
        for (const auto& [port, bytes] : c.bytes)
            for (uint8_t b : bytes) {
                host_mpu_byte(b, port);
                fake_now_us += 10;
            }
        EXPECT_EQ(lines(), c.expected);
    }
}

// A message that stays open for minutes while the clock runs: the clocks
// wait for it (far more than a few), and the capture stays in time order.
TEST_F(Capture, ClocksWaitForAMessageOpenForMinutes) {
    mpu({0xF0, 0x41});
    const int clocks = 48 * 600;   // ten minutes at tempo 120
    for (int i = 0; i < clocks; ++i) mpu({0xF8});
    mpu({0xF7});
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), size_t(clocks) + 1);
    EXPECT_EQ(got[0], "0 0 F0 41 F7");
    EXPECT_EQ(got[1], "20 0 F8");
    EXPECT_EQ(got.back(), std::to_string(20 + 10 * (clocks - 1)) + " 0 F8");
    int64_t last = 0;
    for (const std::string& line : got) {
        const int64_t t = std::stoll(line);
        EXPECT_GE(t, last) << line;
        last = t;
    }
}

// Past what the capture holds, the earliest held lines go out of turn,
// before the message they waited for; none is lost.
TEST_F(Capture, ClocksBeyondTheHoldAreWrittenOutOfTurnNotLost) {
    mpu({0xF0, 0x41});
    for (size_t i = 0; i < capture_pending_max + 3; ++i) mpu({0xF8});
    mpu({0xF7});
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), capture_pending_max + 4);
    // Three clocks, and the exclusive's own line, each found the hold full.
    EXPECT_EQ(got[0], "20 0 F8");
    EXPECT_EQ(got[3], "50 0 F8");
    EXPECT_EQ(got[4], "0 0 F0 41 F7");
    EXPECT_EQ(got[5], "60 0 F8");
    EXPECT_EQ(got.back(), std::to_string(20 + 10 * (capture_pending_max + 2)) + " 0 F8");
}

TEST(CaptureFile, UnwritablePathSaysSoAndThePlayerGoesOn) {
    machine_reset();
    HostSettings s;
    s.offline = true;
    s.capture_path = "/nonexistent-folder/capture.txt";
    testing::internal::CaptureStderr();
    host_midi_start(s);
    host_mpu_byte(0x90);
    host_mpu_byte(0x3C);
    host_mpu_byte(0x64);
    host_midi_stop();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/nonexistent-folder/capture.txt"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
