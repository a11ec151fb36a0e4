// A host serial device behind a virtual 8250: the bytes the UART transmitted
// go out of a real (or USB, or pseudo) terminal at the speed the program
// programmed, 8 data bits, no parity, 1 stop bit.
//
// The tick only puts a byte into a ring; a writer thread opens the device,
// sets its speed and writes. The device is opened non-blocking and stays so:
// the writer waits in poll(), so that a device that takes nothing can never
// hold the program at its end.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "host/shared/host_log.h"
#include "host/shared/serial.h"
#include "machine/uart8250.h"

namespace {

// 2^18 bytes: over a minute of output at 38400 bit/s. A byte that finds the
// ring full is dropped (said once): the oldest bytes are already on their way.
constexpr uint32_t ring_size = 1u << 18;
constexpr int poll_ms = 100;
constexpr auto drain_limit = std::chrono::seconds(2);

struct Speed {
    uint32_t bits_per_second;
    speed_t code;
};
constexpr Speed speeds[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},   {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The terminal speed nearest to what the UART's divisor gives.
speed_t nearest_speed(uint32_t bps) {
    const Speed* best = &speeds[0];
    for (const Speed& s : speeds) {
        uint32_t d = s.bits_per_second > bps ? s.bits_per_second - bps : bps - s.bits_per_second;
        uint32_t db = best->bits_per_second > bps ? best->bits_per_second - bps
                                                  : bps - best->bits_per_second;
        if (d < db) best = &s;
    }
    return best->code;
}

// The host device for the UART at base: /dev/ttyS0..3 for COM1..COM4.
const char* serial_device_for_base(uint16_t base) {
    static const char* const devices[uart_count] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                                    "/dev/ttyS3"};
    for (int i = 0; i < uart_count; ++i)
        if (uart_bases[i] == base) return devices[i];
    return nullptr;
}

}  // namespace

struct SerialTty {
    std::string device;            // "" = by the UART's base
    // Each entry: the byte in bits 0..7, the UART's bits per second above.
    std::unique_ptr<uint32_t[]> ring{new uint32_t[ring_size]};
    std::atomic<uint32_t> head{0};          // written by the tick (under the bus lock)
    std::atomic<uint32_t> tail{0};          // written by the writer
    std::atomic<uint32_t> wake{0};          // bumped for every byte and for the stop
    std::atomic<uint16_t> base{0};          // the UART of the first byte
    std::atomic<bool> stopping{false};
    bool overflow_said = false;             // tick side
    std::thread writer;

    // Writer side.
    int fd = -1;
    bool failed = false;
    bool is_terminal = false;
    uint32_t bps = 0;
    std::string path;

    void run();
    void open_device();
    void set_speed(uint32_t bits_per_second);
    bool write_all(const uint8_t* bytes, size_t length,
                   std::chrono::steady_clock::time_point& give_up);
};

namespace {

// A device for MIDI bytes is a character device (a serial port, a pseudo
// terminal), a FIFO or a socket; never a file, which the bytes would spoil.
bool serial_kind(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode); }

// Opens the device for writing, non-blocking; a socket is connected to.
// -1 with errno set.
int open_serial(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !serial_kind(st.st_mode))) {
        ::close(fd);
        errno = ENOTTY;
        return -1;
    }
    return fd;
}

}  // namespace

bool serial_device_usable(const std::string& device) {
    struct stat st {};
    if (::stat(device.c_str(), &st) != 0) {
        host_midi_warn("--serial=%s: %s", device.c_str(), std::strerror(errno));
        return false;
    }
    if (serial_kind(st.st_mode)) return true;
    host_midi_warn("--serial=%s: not a serial device (a character device, a FIFO or a socket); it is left as it is",
                   device.c_str());
    return false;
}

void SerialTty::open_device() {
    const char* by_base = serial_device_for_base(base.load());
    path = !device.empty() ? device : by_base ? by_base : "";
    if (path.empty()) {
        failed = true;
        host_midi_warn("no host device for the UART at %#x; its bytes are dropped", base.load());
        return;
    }
    fd = open_serial(path);
    if (fd < 0) {
        failed = true;
        host_midi_warn("cannot open %s: %s; its MIDI bytes are dropped", path.c_str(),
                       std::strerror(errno));
        return;
    }
    // Anything but a terminal (a file, a pipe) takes the bytes as they are.
    termios t;
    is_terminal = ::tcgetattr(fd, &t) == 0;
}

void SerialTty::set_speed(uint32_t bits_per_second) {
    bps = bits_per_second;
    if (!is_terminal) return;
    termios t;
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    const speed_t code = nearest_speed(bits_per_second);
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        host_midi_warn("cannot set %s to %u bit/s: %s", path.c_str(), unsigned(bits_per_second),
                       std::strerror(errno));
}

// give_up: when a stop gives up on the bytes still queued; set here when the
// stop comes while the device takes nothing.
bool SerialTty::write_all(const uint8_t* bytes, size_t length,
                          std::chrono::steady_clock::time_point& give_up) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            failed = true;
            host_midi_warn("writing %s failed: %s; its MIDI bytes are dropped", path.c_str(),
                           std::strerror(errno));
            return false;
        }
        if (stopping.load()) {
            const auto now = std::chrono::steady_clock::now();
            if (give_up == std::chrono::steady_clock::time_point::max()) give_up = now + drain_limit;
            if (now >= give_up) return false;
        }
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, poll_ms);
    }
    return true;
}

void SerialTty::run() {
    auto give_up = std::chrono::steady_clock::time_point::max();
    uint8_t chunk[256];
    for (;;) {
        const uint32_t seen = wake.load(std::memory_order_acquire);
        uint32_t t = tail.load(std::memory_order_relaxed);
        const uint32_t h = head.load(std::memory_order_acquire);
        if (stopping.load() && give_up == std::chrono::steady_clock::time_point::max())
            give_up = std::chrono::steady_clock::now() + drain_limit;
        if (t == h) {
            if (stopping.load()) break;
            wake.wait(seen, std::memory_order_acquire);
            continue;
        }
        if (fd < 0 && !failed) open_device();
        if (failed) {
            tail.store(h, std::memory_order_release);
            continue;
        }
        // A run of bytes at one speed.
        const uint32_t speed = ring[t % ring_size] >> 8;
        if (speed != bps) set_speed(speed);
        size_t n = 0;
        while (t != h && n < sizeof chunk && (ring[t % ring_size] >> 8) == speed)
            chunk[n++] = uint8_t(ring[t++ % ring_size]);
        const bool sent = write_all(chunk, n, give_up);
        tail.store(t, std::memory_order_release);
        if (!sent && !failed) break;  // stopping, and the device takes nothing more
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
}

SerialTty* serial_tty_start(const std::string& device) {
    auto* tty = new SerialTty;
    tty->device = device;
    tty->writer = std::thread([tty] { tty->run(); });
    return tty;
}

void serial_tty_byte(SerialTty* tty, uint16_t base, uint8_t byte, uint32_t bits_per_second) {
    const uint32_t h = tty->head.load(std::memory_order_relaxed);
    if (h - tty->tail.load(std::memory_order_acquire) >= ring_size) {
        if (!tty->overflow_said) {
            tty->overflow_said = true;
            host_midi_warn("the serial device cannot keep up; MIDI bytes are dropped");
        }
        return;
    }
    if (h == 0) tty->base.store(base);
    tty->ring[h % ring_size] = byte | (std::min(bits_per_second, 0xFFFFFFu) << 8);
    tty->head.store(h + 1, std::memory_order_release);
    tty->wake.fetch_add(1, std::memory_order_release);
    tty->wake.notify_one();
}

void serial_tty_stop(SerialTty* tty) {
    if (tty == nullptr) return;
    tty->stopping.store(true);
    tty->wake.fetch_add(1, std::memory_order_release);
    tty->wake.notify_one();
    tty->writer.join();
    delete tty;
}
