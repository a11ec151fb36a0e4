// What the page's descriptors are. emscripten calls every standard descriptor
// a terminal, and its fsync asks the file system of the mount to sync, where
// node's raw file system has no mount and throws.
#include <emscripten.h>

#include "host/shared/descriptors.h"

namespace {

EM_JS(int, kavel_js_isatty, (int fd), {
    if (typeof process !== 'undefined' && process.versions && process.versions.node)
        return require('tty').isatty(fd) ? 1 : 0;
    return 0;
});

}  // namespace

// Under node, as node sees it; a page has no terminal.
bool host_is_terminal(int fd) { return kavel_js_isatty(fd) == 1; }
// Files in a page's memory, or written through node's own calls, have nothing
// more to flush.
bool host_sync(int) { return true; }
