// The install: the binary (stripped), the man page, the desktop entry that
// opens the songs with their MIME type (refreshed), and the icon; and the
// help, the man page and the README agreeing on the host options.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "frame/host_options.h"
#include "song/rcp.h"
#include "testing/files.h"
#include "testing/run_kavel.h"

namespace fs = std::filesystem;

namespace {

// Text with every run of white space made one space, the man page's escapes
// of a hyphen and of a font undone: what a reader sees.
std::string plain(std::string text) {
    for (const char* escape : {"\\fB", "\\fI", "\\fR", "\\,", "\\/", "\\&"}) {
        for (size_t at; (at = text.find(escape)) != std::string::npos;) text.erase(at, std::strlen(escape));
    }
    for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
    std::string out;
    for (char c : text) {
        const bool space = c == ' ' || c == '\n' || c == '\t';
        if (!space) out += c;
        else if (!out.empty() && out.back() != ' ') out += ' ';
    }
    return out;
}

// The part of text from the line that begins with start up to the next line
// that begins with end ("" where there is no such line).
std::string between(const std::string& text, const std::string& start, const std::string& end) {
    const size_t from = text.rfind(start, 0) == 0 ? 0 : text.find("\n" + start);
    if (from == std::string::npos) return "";
    const size_t to = text.find("\n" + end, from + 1);
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// --help, the man page and the README list the same host options with the
// same ranges and defaults: the first two are made from the option rows, the
// README is written by hand and held to them here.
TEST(Install, HelpManPageAndReadmeAgreeOnTheOptions) {
    const KavelResult help = run_kavel("--help");
    ASSERT_EQ(help.status, 0);
    const std::string man = read_file(fs::path(KAVEL_BINARY_PATH).parent_path() / "kavel.1");
    ASSERT_NE(man.find(".SH OPTIONS"), std::string::npos);
    const std::string readme = read_file(fs::path(KAVEL_SOURCE_DIR) / "README.md");
    std::string readme_table = between(between(readme, "### Host options", "### "), "| Option", "\n");
    for (size_t at; (at = readme_table.find("\\|")) != std::string::npos;) readme_table.erase(at, 1);
    ASSERT_FALSE(readme_table.empty());

    // Every line of --help fits 80 columns (a UTF-8 character is one).
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        const auto columns = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        EXPECT_LE(columns, 80) << line;
    }

    std::set<std::string> named;
    for (const HostOptionRow& row : host_option_rows()) {
        const std::string name = row.name;
        named.insert(name);
        const std::string shown = name + (row.takes_value() ? "=" + std::string(row.value) : "");
        // The entry of each: from its name to the next option's.
        const std::string in_help = plain(between(help.out, "  " + shown, "  --"));
        std::string escaped;   // a hyphen is \- in the man page
        for (char c : name) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        const std::string in_man = plain(between(man, "\\fB" + escaped, ".TP"));
        const std::string in_readme = plain(between(readme_table, "| `" + name, "| `--"));
        EXPECT_NE(in_help, "") << name << " is not in --help";
        EXPECT_NE(in_man, "") << name << " is not in kavel.1";
        EXPECT_NE(in_readme, "") << name << " is not in the README's table";
        EXPECT_NE(in_man.find(shown), std::string::npos) << name << ": " << in_man;
        EXPECT_NE(in_readme.find(shown), std::string::npos) << name << ": " << in_readme;
        const std::string text = row.what_it_does();
        EXPECT_NE(in_help.find(plain(text)), std::string::npos) << name << ": " << in_help;
        EXPECT_NE(in_man.find(plain(text)), std::string::npos) << name << ": " << in_man;
        if (row.least != 0 || row.greatest != 0) {
            const std::string range = std::to_string(row.least) + ".." + std::to_string(row.greatest);
            EXPECT_NE(in_readme.find(range), std::string::npos) << name << " without " << range << ": " << in_readme;
        }
        if (*row.default_value != 0)
            EXPECT_NE(in_readme.find(std::string("default ") + row.default_value), std::string::npos)
                << name << " without its default: " << in_readme;
    }
    // The README names no option the program does not have.
    for (size_t at = 0; (at = readme_table.find("`--", at)) != std::string::npos;) {
        size_t end = at + 1;
        while (end < readme_table.size() && (std::isalnum(static_cast<unsigned char>(readme_table[end])) ||
                                             readme_table[end] == '-'))
            ++end;
        const std::string name = readme_table.substr(at + 1, end - at - 1);
        EXPECT_TRUE(name == "--" || named.count(name)) << name << " is in the README but is no option";
        at = end;
    }
    // The man page is well formed: groff warns of nothing.
    const std::string check = "groff -man -ww -z '" + (fs::path(KAVEL_BINARY_PATH).parent_path() / "kavel.1").string() +
                              "' 2>&1";
    std::string warnings;
    if (FILE* p = popen(check.c_str(), "r")) {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) warnings.append(buffer, n);
        EXPECT_EQ(pclose(p), 0);
    }
    EXPECT_EQ(warnings, "");
}

TEST(Install, PutsTheBinaryManPageDesktopEntryMimeTypeAndIcon) {
    const fs::path build = fs::path(KAVEL_BINARY_PATH).parent_path();
    const fs::path prefix = fresh_test_folder("kavel_install");
    const std::string command =
        "cmake --install '" + build.string() + "' --prefix '" + prefix.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const char* file : {"bin/kavel", "share/man/man1/kavel.1", "share/applications/kavel.desktop",
                             "share/mime/packages/kavel-rcp.xml", "share/icons/hicolor/scalable/apps/kavel.svg"})
        EXPECT_TRUE(fs::exists(prefix / file)) << file;
    const std::string desktop = read_file(prefix / "share/applications/kavel.desktop");
    EXPECT_NE(desktop.find("MimeType=audio/x-rcp;"), std::string::npos);
    const std::string mime = read_file(prefix / "share/mime/packages/kavel-rcp.xml");
    EXPECT_NE(mime.find("audio/x-rcp"), std::string::npos);
    // Both magics of the family, as the loader knows them.
    EXPECT_NE(mime.find("value=\"" + std::string(rcp_magic, rcp_magic_size) + "\""), std::string::npos);
    EXPECT_NE(mime.find("value=\"" + std::string(rcp3_magic, rcp3_magic_size) + "\""), std::string::npos);
    // Stripped: none of the build's symbols, far smaller than it.
    const std::string binary = read_file(prefix / "bin/kavel");
    EXPECT_EQ(binary.find(".symtab"), std::string::npos);
    EXPECT_LT(binary.size(), read_file(KAVEL_BINARY_PATH).size());
    // The database was made again where the type was put: every extension
    // of the family, in any case, and both magics.
    if (std::system("command -v update-mime-database >/dev/null") == 0) {
        const std::string globs = read_file(prefix / "share/mime/globs2");
        for (const char* glob : {"audio/x-rcp:*.rcp\n", "audio/x-rcp:*.r36\n", "audio/x-rcp:*.g36\n", "audio/x-rcp:*.g18\n"})
            EXPECT_NE(globs.find(glob), std::string::npos) << glob << " not in\n" << globs;
        const std::string magic = read_file(prefix / "share/mime/magic");
        EXPECT_NE(magic.find(std::string(rcp_magic, rcp_magic_size)), std::string::npos);
        EXPECT_NE(magic.find(std::string(rcp3_magic, rcp3_magic_size)), std::string::npos);
    }
    fs::remove_all(prefix);
}

}  // namespace
