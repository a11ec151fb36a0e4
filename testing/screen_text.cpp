/*
 * Splits the file at its "--" line: what comes before goes to rows, what follows to attributes.
 */
#include "testing/screen_text.h"

#include <fstream>

ScreenText read_screen_text(const std::filesystem::path& path) {
    ScreenText t;
    std::ifstream in(path);
    std::string line;
    bool attributes = false;
    while (std::getline(in, line)) {
        if (line == "--") {
            attributes = true;
            continue;
        }
        (attributes ? t.attributes : t.rows).push_back(line);
    }
    return t;
}
