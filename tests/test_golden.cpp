// The demo song replayed headless against the byte stream that was reviewed
// by hand once and kept in tests/golden/demo.capture: start-up clocks and the
// GS reset, every message of the song with its time and tick, the quit
// sequence's clocks. A change to the player that changes what a song sends
// shows here; after a reviewed, intended change, write the file anew with
//     build/kavel --offline --capture=tests/golden/demo.capture examples/demo.rcp
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/run_kavel.h"

namespace fs = std::filesystem;

namespace {

TEST(Golden, TheDemoSongSendsTheReviewedBytes) {
    const fs::path source = KAVEL_SOURCE_DIR;
    const fs::path capture = fs::temp_directory_path() / ("kavel_golden_" + std::to_string(getpid()) + ".txt");
    ASSERT_EQ(run_kavel("--offline --capture=" + capture.string() + " " + (source / "examples/demo.rcp").string())
                  .status,
              0);
    const std::vector<std::string> got = read_lines(capture);
    const std::vector<std::string> kept = read_lines(source / "tests/golden/demo.capture");
    fs::remove(capture);
    ASSERT_FALSE(kept.empty());
    for (size_t i = 0; i < got.size() && i < kept.size(); ++i) {
        ASSERT_EQ(got[i], kept[i]) << "first difference at line " << i + 1;
    }
    EXPECT_EQ(got.size(), kept.size());
}

}  // namespace
