// What the page's descriptors are. emscripten calls every standard descriptor
// a terminal, and its fsync asks the file system of the mount to sync, where
// node's raw file system has no mount and throws. Under node its standard
// descriptors are node's own, which its fstat and dup do not know: they are
// asked of node here, so that "-" is standard output as on the desktop.
#include <emscripten.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "host/shared/descriptors.h"

namespace {

EM_JS(int, kavel_js_isatty, (int fd), {
    if (typeof process !== 'undefined' && process.versions && process.versions.node)
        return require('tty').isatty(fd) ? 1 : 0;
    return 0;
});

EM_JS(int, kavel_js_under_node, (), {
    return typeof process !== 'undefined' && process.versions && process.versions.node ? 1 : 0;
});

// Node's fstat of a standard descriptor: its mode, device and inode into
// out[0..2]; 0 when node cannot tell.
EM_JS(int, kavel_js_standard_stat, (int fd, uint32_t* out), {
    try {
        const st = require('fs').fstatSync(fd);
        HEAPU32[out >> 2] = st.mode;
        HEAPU32[(out >> 2) + 1] = st.dev;
        HEAPU32[(out >> 2) + 2] = st.ino;
        return 1;
    } catch (e) {
        return 0;
    }
});

// A stream of emscripten's that writes into node's standard descriptor fd,
// from descriptor 3 on; closing it leaves node's descriptor open.
EM_JS(int, kavel_js_standard_duplicate, (int fd), {
    const stream = FS.createStream({
        path: "", flags: 1, position: 0, seekable: false, node: { mode: 4096 },
        stream_ops: {
            write: (s, buffer, offset, length) => require('fs').writeSync(fd, buffer, offset, length),
        },
    }, 3);
    return stream.fd;
});

bool node_standard(int fd) { return fd >= 0 && fd <= 2 && kavel_js_under_node() == 1; }

}  // namespace

// Under node, as node sees it; a page has no terminal.
bool host_is_terminal(int fd) { return kavel_js_isatty(fd) == 1; }
// Files in a page's memory, or written through node's own calls, have nothing
// more to flush.
bool host_sync(int) { return true; }

bool host_fstat(int fd, struct stat& st) {
    if (!node_standard(fd)) return ::fstat(fd, &st) == 0;
    uint32_t got[3] = {};
    if (kavel_js_standard_stat(fd, got) == 0) {
        errno = EBADF;
        return false;
    }
    st = {};
    st.st_mode = mode_t(got[0]);
    st.st_dev = dev_t(got[1]);
    st.st_ino = ino_t(got[2]);
    return true;
}

int host_duplicate(int fd) {
    if (node_standard(fd)) return kavel_js_standard_duplicate(fd);
    // A page's own standard descriptors are emscripten's devices, which its
    // dup knows.
    return ::fcntl(fd, F_DUPFD, 3);
}
