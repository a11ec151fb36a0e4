/*
 * Reads files back whole or by line, without reporting a failed open other than by an empty
 * result, and prepares folders for tests.
 */
#include "testing/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

fs::path fresh_test_folder(const std::string& prefix) {
    std::string name = prefix + "_" + std::to_string(getpid());
    if (const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
        name += std::string("_") + test->name();
    }
    // A slash left in the name would make nested folders.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    fs::path dir = fs::temp_directory_path() / name;
    // Clears what an earlier process with the same number may have left.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}
