// DOS file services, attributes, console and clock over the host.
//
// Handles index a small table of host descriptors; numbers start at 5 because
// DOS keeps 0-4 for its standard devices, so no file ever gets handle 0.
// Read-only is the host's write permission, checked here on every open for
// writing, delete and replace, so the answer is the same whoever runs us
// (root could otherwise write through a read-only file).
//
// Every host access goes through descriptors opened beneath the drive root
// (files themselves, and the directory of an entry deleted, renamed or
// replaced), so a link inside a mounted directory never leads out of it.
// A replacing handle writes a temporary beside its target; only the commit
// puts it in the target's place.
#include "dos.h"
#include "dos_path.h"

#include "bios_kbd.h"
#include "bios_video.h"
#include "host.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr int FIRST_HANDLE = 5;
constexpr int HANDLE_SLOTS = 40;

struct Handle {
    int fd = -1;        // host descriptor; -1 = free
    int mode = 0;       // DosOpenMode
    int dir = -1;       // replacing: the target's directory (a path descriptor); -1 otherwise
    std::string temp;   // replacing: host name of the temporary in `dir`
    std::string target; // replacing: host name of the file it replaces in `dir`
    // Replacing: the stretch written last and not yet sent on to the disk
    // (from `unsent` to `written`); everything else written is on its way.
    off_t unsent = 0, written = 0;
};

// How much of a replacement is written before it is sent on to the disk.
constexpr off_t SEND_AHEAD = off_t{4} << 20;

Handle handles[HANDLE_SLOTS];
long fail_write_nth = 0; // countdown to the injected write failure; 0 = off
int pending_scan = -1;   // scan code of an extended key, for the next dos_getch

Handle *handle_of(int h) {
    int i = h - FIRST_HANDLE;
    if (i < 0 || i >= HANDLE_SLOTS || handles[i].fd < 0) return nullptr;
    return &handles[i];
}

int free_slot() {
    for (int i = 0; i < HANDLE_SLOTS; ++i)
        if (handles[i].fd < 0) return i;
    return -1;
}

int error_from_errno(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return DOS_ERR_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
        return DOS_ERR_DENIED;
    case EXDEV:  // the path would leave the mounted directory
    case ELOOP:  // a link where none may be
    case ENOSPC: // no room for the file (the write itself reports a full disk)
        return DOS_ERR_DENIED;
    case EMFILE:
    case ENFILE:
        return DOS_ERR_TOO_MANY;
    default:
        return DOS_ERR_IO;
    }
}

// A host entry DOS does not show under the name: a link that leads out of
// the drive or nowhere, a device or a pipe. Nothing is made in its place.
bool hidden_entry(const DosResolved &r) {
    struct stat st {};
    return !r.exists && ::lstat(r.host.c_str(), &st) == 0;
}

bool read_only(const DosResolved &r) {
    std::string name = r.host.substr(r.host.find_last_of('/') + 1);
    return (dos_host_attr(r.host, r.st, name) & DOS_ATTR_READONLY) != 0;
}

int open_host(const DosResolved &r, int flags, int mode) {
    int slot = free_slot();
    if (slot < 0) return DOS_ERR_TOO_MANY;
    int fd = dos_beneath_open(r.base, r.host, flags, 0666);
    if (fd < 0) return error_from_errno(-fd);
    handles[slot].fd = fd;
    handles[slot].mode = mode;
    return slot + FIRST_HANDLE;
}

// The directory holding `host` (at or below `base`), opened beneath `base` as
// a path descriptor, and the entry's name in it; the descriptor or -errno.
int open_parent(const std::string &base, const std::string &host, std::string *name) {
    std::size_t cut = host.find_last_of('/');
    if (cut == std::string::npos) return -ENOENT;
    *name = host.substr(cut + 1);
    return dos_beneath_open(base, cut == 0 ? std::string("/") : host.substr(0, cut), O_PATH | O_DIRECTORY, 0);
}

// Ends a replacing handle without putting its file in place.
void drop_replacement(Handle *hd) {
    if (hd->fd >= 0) ::close(hd->fd);
    ::unlinkat(hd->dir, hd->temp.c_str(), 0);
    dos_temp_forget(hd->temp);
    ::close(hd->dir);
    *hd = Handle();
}

} // namespace

// --- files ---------------------------------------------------------------------

void dos_reset() {
    for (Handle &h : handles) {
        if (h.dir >= 0)
            drop_replacement(&h);
        else if (h.fd >= 0)
            ::close(h.fd);
        h = Handle();
    }
    fail_write_nth = 0;
    pending_scan = -1;
    dos_path_reset();
}

int dos_open(const char *path, int mode) {
    if (mode != DOS_READ && mode != DOS_WRITE && mode != DOS_READWRITE) return DOS_ERR_DENIED;
    DosResolved r;
    int rc = dos_resolve(path, mode == DOS_READ, &r);
    if (rc != 0) return rc;
    if (!r.exists) return DOS_ERR_NOT_FOUND;
    if (r.is_dir) return DOS_ERR_DENIED;
    if (mode != DOS_READ && read_only(r)) return DOS_ERR_DENIED;
    int flags = mode == DOS_READ ? O_RDONLY : mode == DOS_WRITE ? O_WRONLY : O_RDWR;
    return open_host(r, flags, mode);
}

int dos_create(const char *path) {
    DosResolved r;
    int rc = dos_resolve(path, false, &r);
    if (rc != 0) return rc;
    if (hidden_entry(r) || (r.exists && (r.is_dir || read_only(r)))) return DOS_ERR_DENIED;
    return open_host(r, O_RDWR | O_CREAT | O_TRUNC, DOS_READWRITE);
}

int dos_replace_open(const char *path) {
    DosResolved r;
    int rc = dos_resolve(path, false, &r);
    if (rc != 0) return rc;
    if (r.at_root || hidden_entry(r) || (r.exists && (r.is_dir || read_only(r)))) return DOS_ERR_DENIED;
    // A link is replaced where it leads (beneath the root), so it stays a link.
    std::string target = r.host;
    if (r.exists) {
        int e = dos_beneath_real(r.base, r.host, &target);
        if (e != 0) return error_from_errno(-e);
    }
    int slot = free_slot();
    if (slot < 0) return DOS_ERR_TOO_MANY;
    Handle &hd = handles[slot];
    int dir = open_parent(r.base, target, &hd.target);
    if (dir < 0) {
        hd = Handle();
        return error_from_errno(-dir);
    }
    int fd = dos_temp_create(dir, &hd.temp);
    if (fd < 0) {
        ::close(dir);
        hd = Handle();
        return error_from_errno(-fd);
    }
    // The new version keeps the permissions of the one it replaces.
    if (r.exists) ::fchmod(fd, r.st.st_mode & 07777);
    hd.fd = fd;
    hd.dir = dir;
    hd.mode = DOS_READWRITE;
    hd.unsent = hd.written = 0;
    return slot + FIRST_HANDLE;
}

int dos_replace_commit(int h) {
    Handle *hd = handle_of(h);
    if (!hd || hd->dir < 0) return DOS_ERR_HANDLE;
    // On the disk first, so that not even a crash leaves a partial file under the name.
    int rc = ::fsync(hd->fd) == 0 ? 0 : DOS_ERR_IO;
    if (::close(hd->fd) != 0 && errno != EINTR) rc = DOS_ERR_IO;
    hd->fd = -1;
    if (rc == 0 && ::renameat(hd->dir, hd->temp.c_str(), hd->dir, hd->target.c_str()) != 0)
        rc = error_from_errno(errno);
    if (rc != 0) {
        drop_replacement(hd);
        return rc;
    }
    dos_temp_forget(hd->temp);
    ::close(hd->dir);
    *hd = Handle();
    return 0;
}

int dos_replace_abort(int h) {
    Handle *hd = handle_of(h);
    if (!hd || hd->dir < 0) return DOS_ERR_HANDLE;
    drop_replacement(hd);
    return 0;
}

long dos_read(int h, void *buf, long n) {
    Handle *hd = handle_of(h);
    if (!hd) return DOS_ERR_HANDLE;
    if (hd->mode == DOS_WRITE) return DOS_ERR_DENIED;
    if (n < 0 || (n > 0 && !buf)) return DOS_ERR_IO;
    auto *p = static_cast<unsigned char *>(buf);
    long done = 0;
    while (done < n) {
        ssize_t got = ::read(hd->fd, p + done, static_cast<std::size_t>(n - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return DOS_ERR_IO;
        if (got == 0) break;
        done += got;
    }
    return done;
}

// A replacement is flushed to the disk before it takes the target's place:
// what is written goes on its way meanwhile, so that the flush at the end has
// less to wait for.
// Bytes from..to were just written.
static void send_ahead(Handle *hd, off_t from, off_t to) {
    if (hd->dir < 0) return;
    if (from != hd->written) { // elsewhere: what was left goes now
        if (hd->written > hd->unsent)
            ::sync_file_range(hd->fd, hd->unsent, hd->written - hd->unsent, SYNC_FILE_RANGE_WRITE);
        hd->unsent = from;
    }
    hd->written = to;
    if (to >= hd->unsent + SEND_AHEAD) {
        ::sync_file_range(hd->fd, hd->unsent, to - hd->unsent, SYNC_FILE_RANGE_WRITE);
        hd->unsent = to;
    }
}

// send_ahead of the n bytes just written at the handle's place.
static void sent_here(Handle *hd, long n) {
    if (hd->dir < 0) return;
    const off_t end = ::lseek(hd->fd, 0, SEEK_CUR);
    send_ahead(hd, end - n, end);
}

// The handle of a write of n bytes from buf, or null with the error in *rc.
static Handle *write_handle(int h, long n, const void *buf, long *rc) {
    Handle *hd = handle_of(h);
    *rc = !hd                                           ? DOS_ERR_HANDLE
          : hd->mode == DOS_READ                        ? DOS_ERR_DENIED
          : n < 0 || (n > 0 && !buf)                    ? DOS_ERR_IO
          : fail_write_nth > 0 && --fail_write_nth == 0 ? DOS_ERR_IO
                                                        : 0;
    return *rc == 0 ? hd : nullptr;
}

long dos_write(int h, const void *buf, long n) {
    long rc;
    Handle *hd = write_handle(h, n, buf, &rc);
    if (!hd) return rc;
    const auto *p = static_cast<const unsigned char *>(buf);
    long done = 0;
    while (done < n) {
        ssize_t put = ::write(hd->fd, p + done, static_cast<std::size_t>(n - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return DOS_ERR_IO;
        done += put;
    }
    if (n > 0) sent_here(hd, n);
    return done;
}

// Writes the pieces at offset, or at the handle's place when offset is
// negative; the bytes written, or an error.
static long write_pieces(int h, long offset, const DosPiece *pieces, int count) {
    long total = 0;
    for (int i = 0; i < count; ++i) {
        if (pieces[i].size < 0 || (pieces[i].size > 0 && !pieces[i].data)) return DOS_ERR_IO;
        total += pieces[i].size;
    }
    long rc;
    Handle *hd = write_handle(h, total, pieces, &rc);
    if (!hd) return rc;
    long at = offset;
    constexpr int GROUP = 1024; // pieces handed to the host at a time
    iovec v[GROUP];
    int next = 0;  // first piece not yet written whole
    long into = 0; // bytes of it already written
    for (;;) {
        while (next < count && pieces[next].size == into) {
            ++next;
            into = 0;
        }
        if (next == count) break;
        int k = 0;
        for (int i = next; i < count && k < GROUP; ++i, ++k) {
            const long skip = i == next ? into : 0;
            v[k].iov_base = const_cast<unsigned char *>(static_cast<const unsigned char *>(pieces[i].data) + skip);
            v[k].iov_len = static_cast<std::size_t>(pieces[i].size - skip);
        }
        ssize_t put = offset < 0 ? ::writev(hd->fd, v, k) : ::pwritev(hd->fd, v, k, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return DOS_ERR_IO;
        at += put;
        for (long left = put; left > 0;) {
            const long rest = pieces[next].size - into;
            if (left < rest) {
                into += left;
                break;
            }
            left -= rest;
            into = 0;
            ++next;
        }
    }
    if (total > 0 && offset < 0) sent_here(hd, total);
    if (total > 0 && offset >= 0) send_ahead(hd, offset, offset + total);
    return total;
}

long dos_write_pieces(int h, const DosPiece *pieces, int count) { return write_pieces(h, -1, pieces, count); }

long dos_write_pieces_at(int h, long offset, const DosPiece *pieces, int count) {
    if (offset < 0) return DOS_ERR_IO;
    return write_pieces(h, offset, pieces, count);
}

long dos_seek(int h, long offset, int whence) {
    Handle *hd = handle_of(h);
    if (!hd) return DOS_ERR_HANDLE;
    int w = whence == DOS_SEEK_SET   ? SEEK_SET
            : whence == DOS_SEEK_CUR ? SEEK_CUR
            : whence == DOS_SEEK_END ? SEEK_END
                                     : -1;
    if (w < 0) return DOS_ERR_IO;
    off_t pos = ::lseek(hd->fd, offset, w);
    if (pos < 0) return DOS_ERR_IO;
    return static_cast<long>(pos);
}

long dos_read_at(int h, long offset, void *buf, long n) {
    const Handle *hd = handle_of(h);
    if (!hd) return DOS_ERR_HANDLE;
    if (hd->mode == DOS_WRITE) return DOS_ERR_DENIED;
    if (offset < 0 || n < 0 || (n > 0 && !buf)) return DOS_ERR_IO;
    auto *p = static_cast<unsigned char *>(buf);
    long done = 0;
    while (done < n) {
        ssize_t got = ::pread(hd->fd, p + done, static_cast<std::size_t>(n - done), static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return DOS_ERR_IO;
        if (got == 0) break;
        done += got;
    }
    return done;
}

int dos_close(int h) {
    Handle *hd = handle_of(h);
    if (!hd) return DOS_ERR_HANDLE;
    if (hd->dir >= 0) {
        drop_replacement(hd); // only a commit puts a replacement in place
        return 0;
    }
    int rc = ::close(hd->fd);
    *hd = Handle();
    return rc == 0 || errno == EINTR ? 0 : DOS_ERR_IO;
}

int dos_delete(const char *path) {
    DosResolved r;
    int rc = dos_resolve(path, false, &r);
    if (rc != 0) return rc;
    if (!r.exists) return DOS_ERR_NOT_FOUND;
    if (r.is_dir || read_only(r)) return DOS_ERR_DENIED;
    std::string name;
    int dir = open_parent(r.base, r.host, &name);
    if (dir < 0) return error_from_errno(-dir);
    rc = ::unlinkat(dir, name.c_str(), 0) == 0 ? 0 : error_from_errno(errno);
    ::close(dir);
    return rc;
}

int dos_rename(const char *from, const char *to) {
    DosResolved a, b;
    int rc = dos_resolve(from, false, &a);
    if (rc == 0 && !a.exists) rc = DOS_ERR_NOT_FOUND;
    if (rc == 0) rc = dos_resolve(to, false, &b);
    if (rc != 0) return rc;
    if (a.drive != b.drive) return DOS_ERR_DENIED; // DOS renames within one drive
    if (hidden_entry(b) || (b.exists && b.host != a.host && (b.is_dir || read_only(b)))) return DOS_ERR_DENIED;
    // The host rename replaces an existing target in one step.
    std::string from_name, to_name;
    int from_dir = open_parent(a.base, a.host, &from_name);
    if (from_dir < 0) return error_from_errno(-from_dir);
    int to_dir = open_parent(b.base, b.host, &to_name);
    if (to_dir < 0) {
        ::close(from_dir);
        return error_from_errno(-to_dir);
    }
    rc = ::renameat(from_dir, from_name.c_str(), to_dir, to_name.c_str()) == 0 ? 0 : error_from_errno(errno);
    ::close(from_dir);
    ::close(to_dir);
    return rc;
}

int dos_get_attr(const char *path, uint8_t *attr) {
    DosResolved r;
    int rc = dos_resolve(path, true, &r);
    if (rc != 0) return rc;
    if (!r.exists) return DOS_ERR_NOT_FOUND;
    std::string name = r.at_root ? std::string() : r.host.substr(r.host.find_last_of('/') + 1);
    if (attr) *attr = dos_host_attr(r.host, r.st, name);
    return 0;
}

int dos_set_attr(const char *path, uint8_t attr) {
    DosResolved r;
    int rc = dos_resolve(path, false, &r);
    if (rc != 0) return rc;
    if (!r.exists) return DOS_ERR_NOT_FOUND;
    if (r.is_dir || (attr & DOS_ATTR_DIRECTORY)) return DOS_ERR_DENIED;
    mode_t mode = r.st.st_mode & 07777;
    mode = (attr & DOS_ATTR_READONLY) ? mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    // Through a descriptor opened beneath the root: the change lands on the
    // file the path reaches there, not on what a link swapped in meanwhile
    // points to.
    int fd = dos_beneath_open(r.base, r.host, O_PATH, 0);
    if (fd < 0) return error_from_errno(-fd);
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    rc = ::chmod(self.c_str(), mode) == 0 ? 0 : error_from_errno(errno);
    ::close(fd);
    std::string real;
    if (rc == DOS_ERR_NOT_FOUND && dos_beneath_real(r.base, r.host, &real) == 0) // no /proc
        rc = ::chmod(real.c_str(), mode) == 0 ? 0 : error_from_errno(errno);
    return rc;
}

void dos_fail_write_at(long nth) { fail_write_nth = nth > 0 ? nth : 0; }

// --- console --------------------------------------------------------------------

int dos_getch() {
    if (pending_scan >= 0) {
        int scan = pending_scan;
        pending_scan = -1;
        return scan;
    }
    uint16_t code = bios_kbd_read();
    int ch = code & 0xFF, scan = code >> 8;
    // Extended keys (and the grey pad's 0xE0 twins) come as 0, then the scan code.
    if (ch == 0 || (ch == 0xE0 && scan != 0)) {
        pending_scan = scan;
        return 0;
    }
    return ch;
}

void dos_putc(int c) {
    uint8_t ch = static_cast<uint8_t>(c);
    // Console output is in text mode: a line feed starts a new line on the screen.
    if (ch == '\n') bios_teletype('\r', 7);
    bios_teletype(ch, 7);
    host_console_out(ch);
}

void dos_puts(const char *text) {
    if (!text) return;
    for (const char *p = text; *p; ++p) dos_putc(static_cast<unsigned char>(*p));
}

void dos_get_date(DosDate *d) {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    d->year = tm.tm_year + 1900;
    d->month = tm.tm_mon + 1;
    d->day = tm.tm_mday;
    d->weekday = tm.tm_wday;
}

void dos_get_time(DosTime *t) {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    time_t now = tv.tv_sec;
    struct tm tm {};
    localtime_r(&now, &tm);
    t->hour = tm.tm_hour;
    t->minute = tm.tm_min;
    t->second = tm.tm_sec;
    t->hundredths = static_cast<int>(tv.tv_usec / 10000);
}
