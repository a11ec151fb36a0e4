// Writes the man page: make_man_page TEMPLATE OUT. The template's line
// @HOST_OPTIONS@ becomes the host options' list, made from the same rows as
// the parser and --help.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "frame/host_options.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_man_page TEMPLATE OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "make_man_page: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    bool placed = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "@HOST_OPTIONS@") {
            page << host_options_man_list();
            placed = true;
        } else {
            page << line << "\n";
        }
    }
    if (!placed) {
        std::cerr << "make_man_page: " << argv[1] << " has no line @HOST_OPTIONS@\n";
        return 1;
    }
    std::ofstream out(argv[2]);
    out << page.str();
    out.close();
    if (!out) {
        std::cerr << "make_man_page: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
