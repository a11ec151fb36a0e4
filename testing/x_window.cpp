/*
 * Starts a virtual X server and acts on the windows of a display as an outside client: it finds
 * them by title, asks them to close, reads their icon and drops a file on them. The functions that
 * talk to a display open their own connection and close it before returning, so what passes
 * between calls is the display name and window ids. A test usually waits for a window first and
 * hands the id it gets to the icon or drop function.
 */
#include "testing/x_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing/files.h"

namespace fs = std::filesystem;

XvfbServer::XvfbServer(const fs::path& folder) {
    const fs::path number = folder / "xvfb-display";
    const fs::path pid_file = folder / "xvfb-pid";
    // With -displayfd the server picks a free display number itself and writes it to descriptor 3,
    // here a file, once it is ready. The shell keeps the background process id in the second file,
    // then waits until the number appears, for at most 200 x 0.05 = 10 seconds.
    std::system(("Xvfb -displayfd 3 -nolisten tcp 3>'" + number.string() + "' >/dev/null 2>&1 & echo $! >'" +
                 pid_file.string() + "'; for i in $(seq 200); do [ -s '" + number.string() +
                 "' ] && break; sleep 0.05; done")
                    .c_str());
    const std::string n = read_file(number);
    pid = std::atoi(read_file(pid_file).c_str());
    // The number is followed by a newline, which is cut: "99\n" becomes ":99". If no number
    // arrived, display is not assigned.
    if (!n.empty() && n[0] >= '0' && n[0] <= '9') display = ":" + n.substr(0, n.find('\n'));
}

XvfbServer::~XvfbServer() {
    // A pid file without a number makes atoi give 0, and kill with 0 would signal the test's own
    // process group.
    if (pid > 0) kill(pid, SIGTERM);
}

bool have_xvfb() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// Returns how many windows were asked, or -1 when the display cannot be opened. It does not wait
// for them to close.
int close_x_windows(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return -1;
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(x, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    // Looks at direct children of the root, which is where top-level windows are when no window
    // manager has wrapped them in frames.
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            Atom* offered = nullptr;
            int offered_count = 0;
            bool takes_it = false;
            if (XGetWMProtocols(x, children[i], &offered, &offered_count) != 0) {
                for (int k = 0; k < offered_count; ++k) takes_it = takes_it || offered[k] == delete_window;
                XFree(offered);
            }
            // A window that does not announce WM_DELETE_WINDOW is left alone and not counted.
            if (!takes_it) continue;
            XEvent e = {};
            e.xclient.type = ClientMessage;
            e.xclient.window = children[i];
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(delete_window);
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(x, children[i], False, NoEventMask, &e);
            ++asked;
        }
        if (children != nullptr) XFree(children);
    }
    // Closing the connection also flushes the requests still queued, so the messages above go out
    // without a flush of their own.
    XCloseDisplay(x);
    return asked;
}

namespace {

// The property's items (format 8 bytes, format 32 longs as Xlib gives
// them), with its type; empty when the window lacks it.
struct Property {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;
    std::vector<long> longs;
};

Property read_property(Display* x, Window w, Atom name) {
    Property p;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 24 allows 64 MiB, enough to get a large icon in one
    // read.
    if (XGetWindowProperty(x, w, name, 0, 1 << 24, False, AnyPropertyType, &type, &format, &items, &after, &data) !=
        Success)
        return p;
    p.type = type;
    p.format = format;
    if (data != nullptr && format == 8) p.bytes.assign(data, data + items);
    // Xlib hands out format 32 items as longs, 8 bytes apart where long has 64 bits, so they must
    // not be read as 32-bit integers.
    if (data != nullptr && format == 32) p.longs.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + items);
    if (data != nullptr) XFree(data);
    return p;
}

Window find_named(Display* x, const std::string& name) {
    const Atom net_wm_name = XInternAtom(x, "_NET_WM_NAME", False);
    Window root = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        const Property p = read_property(x, children[i], net_wm_name);
        // The title needs only to begin with name, so "Player" also finds "Player - song". A
        // window without the property reads as an empty title.
        if (std::string(p.bytes.begin(), p.bytes.end()).rfind(name, 0) == 0) found = children[i];
    }
    if (children != nullptr) XFree(children);
    return found;
}

using Clock = std::chrono::steady_clock;

// The next event of the client, waiting until deadline; false when none came.
bool next_event(Display* x, XEvent& e, Clock::time_point deadline) {
    // XPending comes before the wait because events may already sit in Xlib's queue, where poll on
    // the socket would not see them; it also flushes pending requests. Events already there are
    // delivered even after the deadline.
    while (XPending(x) == 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(x), POLLIN, 0};
        // poll may return early or for data that makes no whole event, so the loop checks again
        // with the time that is left.
        poll(&p, 1, int(left));
    }
    XNextEvent(x, &e);
    return true;
}

// "file:///songs/second%20one.rcp": every byte but the unreserved ones and
// "/" percent-encoded, as file managers write a URI.
std::string file_uri(const fs::path& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Bytes are taken as unsigned so that the shift below gives an index of 0..15 for non-ASCII
    // ones too. A UTF-8 "é" becomes %C3%A9.
    for (unsigned char c : fs::absolute(path).string()) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) uri += char(c);
        else uri += {'%', hex[c >> 4], hex[c & 15]};
    }
    return uri;
}

}  // namespace

unsigned long wait_for_x_window(const std::string& display, const std::string& name, int timeout_ms) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    Window w = 0;
    // The search runs before the clock is checked, so there is at least one look even with a
    // timeout of 0. The result is 0 when time runs out.
    while ((w = find_named(x, name)) == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XCloseDisplay(x);
    return w;
}

XIcon x_window_icon(const std::string& display, unsigned long window) {
    XIcon icon;
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return icon;
    const Property p = read_property(x, window, XInternAtom(x, "_NET_WM_ICON", False));
    XCloseDisplay(x);
    // width, height, then width x height pixels (a long each, as Xlib gives
    // format 32), then further pictures, if any.
    if (p.type != XA_CARDINAL || p.longs.size() < 2) return icon;
    const size_t w = size_t(p.longs[0]), h = size_t(p.longs[1]);
    // The sizes come from the other program, so they are checked against the data before any pixel
    // is read: 48 x 48 needs 2 + 2304 longs. On failure the icon is returned as it was
    // constructed.
    if (w == 0 || h == 0 || p.longs.size() < 2 + w * h) return icon;
    icon.width = int(w);
    icon.height = int(h);
    // The cast keeps the low 32 bits, dropping whatever a wider long holds above the pixel.
    for (size_t i = 0; i < w * h; ++i) icon.argb.push_back(uint32_t(p.longs[2 + i]));
    return icon;
}

// Plays the source's side of an XDND drag: enter and position go out, an accepting status is
// answered with the drop, the target then asks for the file's URI through the selection, and its
// finished message ends the exchange. The timeout covers the whole wait for answers. The text in
// why has meaning only when false is returned.
bool xdnd_drop_file(const std::string& display, unsigned long target, const fs::path& path, int timeout_ms,
                    std::string& why) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) {
        why = "cannot open display " + display;
        return false;
    }
    auto atom = [x](const char* name) { return XInternAtom(x, name, False); };
    const Atom aware = atom("XdndAware"), selection = atom("XdndSelection"), enter = atom("XdndEnter"),
               position = atom("XdndPosition"), status = atom("XdndStatus"), drop = atom("XdndDrop"),
               finished = atom("XdndFinished"), copy = atom("XdndActionCopy"), uri_list = atom("text/uri-list");
    const Window root = DefaultRootWindow(x);
    // This window is never mapped. It exists to own the selection and to be the address for the
    // target's answers, so it must live until the exchange is over.
    const Window source = XCreateSimpleWindow(x, root, 0, 0, 1, 1, 0, 0, 0);
    const std::string uris = file_uri(path) + "\r\n";

    auto send = [&](Atom type, long l1, long l2, long l3, long l4) {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(x, target, False, NoEventMask, &e);
        XFlush(x);
    };

    bool done = false;
    const Property offered = read_property(x, target, aware);
    if (offered.longs.empty()) why = "the window takes no drops (no XdndAware)";
    else {
        // Speaks the lower of the target's version and 5, so a target that announces 3 is greeted
        // with 3.
        const long version = std::min(offered.longs[0], 5L);
        // The selection is owned before the enter message, since the target may ask for the data
        // as soon as it hears of the drag.
        XSetSelectionOwner(x, selection, source, CurrentTime);
        int window_x = 0, window_y = 0;
        Window child = 0;
        // The position message needs root coordinates, so a point 10 pixels inside the target is
        // translated.
        XTranslateCoordinates(x, target, root, 10, 10, &window_x, &window_y, &child);
        // The version sits in the top byte, 5 giving 0x05000000. The low bit stays 0, which says
        // that the types offered are all in this message.
        send(enter, version << 24, long(uri_list), None, None);
        // x and y share one value, x in the upper 16 bits: (110, 60) becomes 0x006E003C.
        send(position, 0, long(window_x) << 16 | window_y, CurrentTime, long(copy));
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        why = "no answer from the window";
        XEvent e;
        while (!done && next_event(x, e, deadline)) {
            if (e.type == ClientMessage && e.xclient.message_type == status) {
                // Bit 0 of the status tells whether the target would accept a drop at this point.
                if ((e.xclient.data.l[1] & 1) == 0) {
                    why = "the window refused the drop";
                    break;
                }
                send(drop, 0, CurrentTime, 0, 0);
            } else if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XEvent n = {};
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r.requestor;
                n.xselection.selection = r.selection;
                n.xselection.target = r.target;
                n.xselection.time = r.time;
                // None tells the requestor that the conversion was refused; it stays so for any
                // type other than text/uri-list.
                n.xselection.property = None;
                if (r.target == uri_list) {
                    // The data must be on the requestor's property before the notify goes out,
                    // because the notify tells it to read there.
                    XChangeProperty(x, r.requestor, r.property, uri_list, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
                    n.xselection.property = r.property;
                }
                XSendEvent(x, r.requestor, False, NoEventMask, &n);
                XFlush(x);
            } else if (e.type == ClientMessage && e.xclient.message_type == finished) {
                // The success bit came with version 5, so for older targets the finished message
                // itself counts as success.
                done = version < 5 || (e.xclient.data.l[1] & 1) != 0;
                if (!done) {
                    why = "the window did not take the dropped file";
                    break;
                }
            }
        }
    }
    XDestroyWindow(x, source);
    XCloseDisplay(x);
    return done;
}
