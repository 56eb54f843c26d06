// The serial ports over host devices.
//
// Each bound port keeps a one-byte lookahead: the line status can only say
// "data ready" truthfully by having read the byte already, so a status query
// reads at most one byte ahead without blocking and the receive call hands it
// over. The transmit side is ready when the host descriptor is writable.
#include "serial.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int PORTS = 4;
constexpr int SEND_WAIT_MS = 100; // how long a send waits for room, as the BIOS times out

// Modem status bits (AL of the BIOS answer).
constexpr uint8_t MODEM_CTS = 0x10;
constexpr uint8_t MODEM_DSR = 0x20;
constexpr uint8_t MODEM_RI = 0x40;
constexpr uint8_t MODEM_DCD = 0x80;

struct Port {
    int fd = -1;
    bool tty = false;
    bool held = false; // lookahead byte present
    uint8_t byte = 0;
};

Port ports[PORTS];

Port *port_of(int port) { return port >= 0 && port < PORTS && ports[port].fd >= 0 ? &ports[port] : nullptr; }

// Reads one byte ahead when none is held and one is there.
void look_ahead(Port *p) {
    if (p->held) return;
    uint8_t b;
    ssize_t got;
    do got = ::read(p->fd, &b, 1);
    while (got < 0 && errno == EINTR);
    if (got == 1) {
        p->byte = b;
        p->held = true;
    }
}

bool writable(const Port *p, int wait_ms) {
    pollfd pfd{p->fd, POLLOUT, 0};
    int rc;
    do rc = ::poll(&pfd, 1, wait_ms);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (pfd.revents & POLLOUT) && !(pfd.revents & (POLLERR | POLLNVAL));
}

uint8_t line_status(Port *p) {
    look_ahead(p);
    uint8_t s = 0;
    if (p->held) s |= SERIAL_DATA_READY;
    if (writable(p, 0)) s |= SERIAL_THR_EMPTY;
    return s;
}

uint8_t modem_status(const Port *p) {
    int bits = 0;
    if (!p->tty || ::ioctl(p->fd, TIOCMGET, &bits) != 0) return MODEM_CTS | MODEM_DSR | MODEM_DCD; // a pty has no lines
    uint8_t s = 0;
    if (bits & TIOCM_CTS) s |= MODEM_CTS;
    if (bits & TIOCM_DSR) s |= MODEM_DSR;
    if (bits & TIOCM_RNG) s |= MODEM_RI;
    if (bits & TIOCM_CAR) s |= MODEM_DCD;
    return s;
}

void unbind(Port *p) {
    if (p->fd >= 0) ::close(p->fd);
    *p = Port();
}

} // namespace

uint16_t bios_serial_status(int port) {
    Port *p = port_of(port);
    if (!p) return static_cast<uint16_t>(SERIAL_TIMEOUT << 8);
    return static_cast<uint16_t>((line_status(p) << 8) | modem_status(p));
}

uint8_t bios_serial_send(int port, uint8_t byte) {
    Port *p = port_of(port);
    if (!p) return SERIAL_TIMEOUT;
    for (int attempt = 0; attempt < 2; ++attempt) {
        ssize_t put;
        do put = ::write(p->fd, &byte, 1);
        while (put < 0 && errno == EINTR);
        if (put == 1) return line_status(p);
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        if (!writable(p, SEND_WAIT_MS)) break;
    }
    return static_cast<uint8_t>(line_status(p) | SERIAL_TIMEOUT);
}

uint16_t bios_serial_receive(int port) {
    Port *p = port_of(port);
    if (!p) return static_cast<uint16_t>(SERIAL_TIMEOUT << 8);
    look_ahead(p);
    if (!p->held) return static_cast<uint16_t>((line_status(p) | SERIAL_TIMEOUT) << 8);
    uint8_t b = p->byte;
    p->held = false;
    return static_cast<uint16_t>((line_status(p) << 8) | b);
}

int serial_bind(int port, const char *host_path) {
    if (port < 0 || port >= PORTS) return -1;
    if (!host_path || !*host_path) {
        unbind(&ports[port]);
        return 0;
    }
    int fd;
    do fd = ::open(host_path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    Port np;
    np.fd = fd;
    np.tty = ::isatty(fd) == 1;
    if (np.tty) {
        // Raw bytes, no echo or line editing; speed and framing stay as the host set them.
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(fd, TCSANOW, &t);
        }
    }
    unbind(&ports[port]);
    ports[port] = np;
    return 0;
}

void serial_unbind_all() {
    for (Port &p : ports) unbind(&p);
}

int serial_host_fd(int port) {
    const Port *p = port_of(port);
    return p ? p->fd : -1;
}

int serial_wait_input(int port, int ms) {
    Port *p = port_of(port);
    if (!p) return -1;
    if (p->held) return 1;
    pollfd pfd{p->fd, POLLIN, 0};
    int rc;
    do rc = ::poll(&pfd, 1, ms);
    while (rc < 0 && errno == EINTR);
    look_ahead(p);
    // A line whose far end is gone reports a hang-up at once, with nothing
    // to read; the wait still lasts its time, so a silent line never spins.
    if (!p->held && rc > 0 && (pfd.revents & (POLLHUP | POLLERR))) ::poll(nullptr, 0, ms);
    return p->held ? 1 : 0;
}
