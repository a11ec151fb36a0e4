// Reading the text layer a run wrote (--screen-text=MS:FILE): 30 rows of
// text in UTF-8, "--", 30 rows of attributes, two hex digits a cell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ScreenText {
    std::vector<std::string> rows;        // UTF-8
    std::vector<std::string> attributes;  // 160 hex digits a row

    // The first 14 cells of row 0, the title line's left box (plain ASCII texts only).
    std::string title() const { return rows.empty() ? "" : rows[0].substr(0, 14); }
    std::string title_attributes() const { return attributes.empty() ? "" : attributes[0].substr(0, 28); }
};

ScreenText read_screen_text(const std::filesystem::path& path);
