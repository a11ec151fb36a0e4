// Writes the demo song: make_demo_song [FILE], examples/demo.rcp by default.
#include <cstdio>

#include "testing/demo_song.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "examples/demo.rcp";
    if (!demo_song().write(path)) {
        std::fprintf(stderr, "make_demo_song: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
