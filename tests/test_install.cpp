// The install: the binary, the man page (every host option of --help in it),
// the desktop entry that opens RCP files with its MIME type, and the icon.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/run_kavel.h"

namespace fs = std::filesystem;

namespace {

// Checks the install from two sides: the man page's text against what the binary prints for
// --help, and the files that cmake --install puts under a prefix. The comparison runs from the
// help to the man page only, so an option described in the man page alone goes unnoticed. The
// second test installs the build folder that holds the tested binary.
TEST(Install, TheManPageKeepsUpWithHelp) {
    const std::string man = read_file(fs::path(KAVEL_SOURCE_DIR) / "tools/install/kavel.1");
    ASSERT_FALSE(man.empty());
    const KavelResult help = run_kavel("--help");
    ASSERT_EQ(help.status, 0);
    int options = 0;
    // Finds options set off by two spaces. Moving past the spaces leaves the dashes in the name,
    // and going on from the name's end keeps the search advancing.
    for (size_t at = 0; (at = help.out.find("  --", at)) != std::string::npos; ++options) {
        at += 2;
        size_t end = at;
        // The name stops at the first character that is neither alphanumeric nor a hyphen, so
        // "--until=MS" would give "--until". The cast is needed because isalnum is undefined for
        // negative char values.
        while (end < help.out.size() && (std::isalnum(static_cast<unsigned char>(help.out[end])) || help.out[end] == '-'))
            ++end;
        std::string name = help.out.substr(at, end - at);
        // The man page writes a hyphen as \-.
        std::string escaped;
        for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_NE(man.find(escaped), std::string::npos) << name << " is in --help but not in kavel.1";
        at = end;
    }
    // Without a lower bound, a change in the help's layout that hid the options from the search
    // would let the test pass with nothing compared.
    EXPECT_GT(options, 15);
}

TEST(Install, PutsTheBinaryManPageDesktopEntryMimeTypeAndIcon) {
    const fs::path build = fs::path(KAVEL_BINARY_PATH).parent_path();
    const fs::path prefix = fresh_test_folder("kavel_install");
    const std::string command = "cmake --install '" + build.string() + "' --prefix '" + prefix.string() + "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* file : {"bin/kavel", "share/man/man1/kavel.1", "share/applications/kavel.desktop",
                             "share/mime/packages/kavel-rcp.xml", "share/icons/hicolor/scalable/apps/kavel.svg"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    // The desktop entry and the MIME package must name the same type, or the desktop could not
    // connect RCP files with the player.
    const std::string desktop = read_file(prefix / "share/applications/kavel.desktop");
    EXPECT_NE(desktop.find("MimeType=audio/x-rcp;"), std::string::npos);
    EXPECT_NE(read_file(prefix / "share/mime/packages/kavel-rcp.xml").find("audio/x-rcp"), std::string::npos);
    fs::remove_all(prefix);
}

}  // namespace
