// Calls of the C library that emscripten lacks or answers wrongly for this
// program. Defined here, they take the place of the library's own.
#include <emscripten.h>

extern "C" {

// emscripten's fsync asks the file system of the mount to sync, and node's
// raw file system has no mount: it throws. Files in a page's memory, or
// written through node's own calls, have nothing more to flush.
int fsync(int) { return 0; }

EM_JS(int, kavel_js_isatty, (int fd), {
    if (typeof process !== 'undefined' && process.versions && process.versions.node)
        return require('tty').isatty(fd) ? 1 : 0;
    return 0;
});

// emscripten calls every standard descriptor a terminal; the progress bar of
// an export is for a terminal only. A page has none.
int isatty(int fd) { return kavel_js_isatty(fd); }

}  // extern "C"
