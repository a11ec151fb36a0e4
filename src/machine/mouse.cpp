// The mouse driver's event ring.
#include "machine/mouse.h"

#include <mutex>

#include "machine/bus.h"

namespace {

struct MouseRing {
    MouseEvent ring[mouse_buffer_size] = {};
    int head = 0;   // next event to read; head == tail: empty
    int tail = 0;
};

std::mutex mouse_lock;
MouseRing mouse;

}  // namespace

void mouse_push(MouseAction action, int y, bool shift) {
    BoardGuard<std::mutex> lock(mouse_lock);
    const int next = (mouse.tail + 1) % mouse_buffer_size;
    // One slot stays empty, so that head == tail can only mean an empty ring: the 8 slots hold 7
    // events. With head 0 and tail 7, next is 0 and the new event is dropped; the older ones stay.
    if (next == mouse.head) return;
    mouse.ring[mouse.tail] = MouseEvent{action, int16_t(y), shift};
    mouse.tail = next;
}

void mouse_reset() {
    BoardGuard<std::mutex> lock(mouse_lock);
    mouse = MouseRing{};
}

MouseEvent read_mouse() {
    BoardGuard<std::mutex> lock(mouse_lock);
    // Never waits: an empty ring gives a default MouseEvent.
    if (mouse.head == mouse.tail) return MouseEvent{};
    const MouseEvent e = mouse.ring[mouse.head];
    mouse.head = (mouse.head + 1) % mouse_buffer_size;
    return e;
}
