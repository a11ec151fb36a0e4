// Files for tests: a fresh folder for each test, and reading back what a run
// or a device wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The whole file as bytes in a string; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The file's lines without their line ends.
std::vector<std::string> read_lines(const std::filesystem::path& path);

// An empty folder in the temporary folder, named after prefix, the process
// and the running test ("/" of parameterised names made "_"), so that tests
// run side by side never share one.
std::filesystem::path fresh_test_folder(const std::string& prefix);
