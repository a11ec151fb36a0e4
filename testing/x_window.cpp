#include "testing/x_window.h"

#include <X11/Xlib.h>

int close_x_windows(const std::string& display) {
    Display* x = XOpenDisplay(display.c_str());
    if (x == nullptr) return -1;
    const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(x, "WM_DELETE_WINDOW", False);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int asked = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            Atom* offered = nullptr;
            int offered_count = 0;
            bool takes_it = false;
            if (XGetWMProtocols(x, children[i], &offered, &offered_count) != 0) {
                for (int k = 0; k < offered_count; ++k) takes_it = takes_it || offered[k] == delete_window;
                XFree(offered);
            }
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
    XCloseDisplay(x);
    return asked;
}
