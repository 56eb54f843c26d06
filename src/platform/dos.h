// dos - the DOS file, directory, drive and console services of the emulated PC.
//
// Paths are DOS paths: an optional drive letter and colon, backslash
// separators (a forward slash is taken as a backslash), names matched without
// regard to case. Drive C: is the host directory the program was started in
// unless dos_mount says otherwise; other drives exist only when mounted. A
// host name that is not a valid 8.3 name is reached through a stable alias
// of the NAME~1.EXT kind, which is also what the directory search reports.
// ".." never climbs above a drive's root, and no symbolic link leads out of
// the directory a drive is mounted on: what would is refused or not there.
//
// Handles are small non-negative integers. Every call that can fail returns a
// negative DOS_ERR_* code and changes nothing it does not report.
#pragma once
#include <cstddef>
#include <cstdint>

enum DosError : int {
    DOS_ERR_NOT_FOUND = -2,  // file or path does not exist
    DOS_ERR_DENIED = -5,     // read-only file, directory, or host refusal
    DOS_ERR_HANDLE = -6,     // not an open handle
    DOS_ERR_NO_DRIVE = -15,  // drive letter not mounted
    DOS_ERR_NOT_READY = -21, // drive mounted as a floppy with nothing in it
    DOS_ERR_IO = -29,        // host read/write failure (or an injected fault)
    DOS_ERR_TOO_MANY = -4,   // no free handle
    DOS_ERR_BAD_PATH = -3,   // malformed path
};

enum DosOpenMode : int { DOS_READ = 0, DOS_WRITE = 1, DOS_READWRITE = 2 };
enum DosSeek : int { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// File attribute bits as DOS reports them.
inline constexpr uint8_t DOS_ATTR_READONLY = 0x01;
inline constexpr uint8_t DOS_ATTR_HIDDEN = 0x02;
inline constexpr uint8_t DOS_ATTR_SYSTEM = 0x04;
inline constexpr uint8_t DOS_ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t DOS_ATTR_ARCHIVE = 0x20;

// --- files -------------------------------------------------------------
int dos_open(const char *path, int mode);       // handle, or NOT_FOUND/DENIED/...
int dos_create(const char *path);               // create or truncate, read-write; handle or error
long dos_read(int h, void *buf, long n);        // bytes read (0 at end), or error
long dos_write(int h, const void *buf, long n); // bytes written (== n), or error
long dos_seek(int h, long offset, int whence);  // new position, or error
// Bytes from several places written one after the other, as one dos_write of
// them all would (and counted as one by dos_fail_write_at): the sum of the
// sizes, or an error.
struct DosPiece {
    const void *data;
    long size;
};
long dos_write_pieces(int h, const DosPiece *pieces, int count);
// The same at byte `offset` of the file, leaving the handle's place as it
// was (a file written out of order; the bytes between stay unwritten).
long dos_write_pieces_at(int h, long offset, const DosPiece *pieces, int count);
int dos_close(int h);                              // 0, or error
int dos_delete(const char *path);                  // 0, or NOT_FOUND/DENIED
int dos_rename(const char *from, const char *to);  // 0, or error; replaces an existing `to`
int dos_get_attr(const char *path, uint8_t *attr); // 0, or NOT_FOUND
int dos_set_attr(const char *path, uint8_t attr);  // 0, or error; only READONLY is kept (host permissions)

// --- replacing a file whole ----------------------------------------------
// Every file the program writes for the user is written this way: the new
// contents go to a temporary beside the target (created exclusively, under a
// name no other process and no leftover can hold), and take the target's
// place in one step on commit. A failure at any point, a full disk or a
// killed program leave the old file whole and nothing under its name. A
// target that is a link is replaced where the link leads, so it stays a link.
int dos_replace_open(
    const char *path);         // read-write handle of the new contents, or error (DENIED: read-only or directory)
int dos_replace_commit(int h); // closes h and puts the file in place: 0, or error (nothing replaced)
int dos_replace_abort(int h);  // closes h, the target stays as it was (dos_close does the same); 0 or HANDLE

// --- directory search ----------------------------------------------------
// A search over one directory with a DOS wildcard pattern ("*", "?", the
// 8.3 rule that "*.*" matches names without an extension too).
struct DosFindEntry {
    char name[13]; // 8.3 name or alias, upper case as stored; zero-terminated
    uint8_t attr;  // DOS_ATTR_* bits
    uint32_t size; // bytes
    uint16_t date; // DOS packed date
    uint16_t time; // DOS packed time
};
struct DosFind {
    DosFindEntry entry; // the current match
    void *state;        // owned by the search; released by dos_find_close
};
// Finds the first entry matching `pattern` whose attributes are allowed by
// `attr_mask` (directories only when DOS_ATTR_DIRECTORY is in the mask).
// Returns 0 and fills f->entry, or NOT_FOUND (the search is then closed).
int dos_find_first(const char *pattern, uint8_t attr_mask, DosFind *f);
int dos_find_next(DosFind *f);   // 0 with the next entry, or NOT_FOUND (then closed)
void dos_find_close(DosFind *f); // safe to call twice

// --- drives and directories ----------------------------------------------
int dos_get_drive();          // current drive, 0 = A:
int dos_set_drive(int drive); // 0, or NO_DRIVE
int dos_drive_count();        // number of logical drives (highest mounted letter + 1, at least 3)
int dos_get_cwd(int drive, char *buf,
                std::size_t n);  // directory without drive or leading backslash ("" at root); 0 or error
int dos_chdir(const char *path); // 0, or NOT_FOUND
// Disk services used to test whether a drive answers: the status of a verify
// of one sector (0 ready, 0x80 time-out for an empty floppy or unmounted drive).
int bios_disk_reset(int bios_drive);
int bios_disk_verify(int bios_drive, int head, int cylinder, int sector);

// Host side: mount a host directory as a drive letter ('A'..'Z'); a floppy
// letter (A, B) with an empty host path is "not ready". Returns 0 or -1.
int dos_mount(char letter, const char *host_dir);
// Host side: resets the layer (drives unmounted, C: = the current host
// directory, handles closed). Called once by the front end and by tests.
void dos_reset();
// Host side: the host path a DOS path maps onto (existing or not); 0 or error.
int dos_host_path(const char *dos_path, char *out, std::size_t n);
// Host side: up to n bytes at byte `offset` of the open file h into buf,
// without moving the handle's place: the bytes read (fewer at the end of the
// file, 0 past it), or an error. Several threads may read one handle so at
// once, as long as nothing else uses the DOS services meanwhile.
long dos_read_at(int h, long offset, void *buf, long n);

// Host side: shipped resources. When the DOS directory `dos_dir` (taken
// relative to the current directory at the time of the call, e.g. ".\rmsgs")
// does not exist on the host, files in it are opened for reading from
// `host_dir` instead (and listed from there), so a program started anywhere
// finds its message, font and filter files under the default resource
// directory without copying them. A directory that does exist always wins.
void dos_set_resource_fallback(const char *dos_dir, const char *host_dir);

// Tests: confine paths by checking the resolved path, the way kernels
// without openat2 are served, instead of opening them beneath the root.
void dos_beneath_force_check(bool on);

// Failure injection for tests: the nth dos_write (1 = the next) from now fails
// with DOS_ERR_IO; 0 switches it off.
void dos_fail_write_at(long nth);

// --- buffered text and byte streams over handles ---------------------------
// The C-library-style layer the Parts describe as "open in text mode": text
// mode drops carriage returns on reading and writes a bare line feed. A "w"
// stream replaces its file whole (dos_replace_open): dstream_close puts the
// new file in place only when every write succeeded, dstream_cancel never.
struct DosStream;
DosStream *dstream_open(const char *path, const char *mode); // "r", "w", "a", "rb", "wb"; nullptr on failure
int dstream_getc(DosStream *s);                              // byte 0-255, or -1 at end/failure
int dstream_ungetc(DosStream *s, int c);                     // pushes back one byte
int dstream_putc(DosStream *s, int c);                       // 0 or -1
int dstream_puts(DosStream *s, const char *text);            // 0 or -1
int dstream_printf(DosStream *s, const char *fmt, ...) __attribute__((format(printf, 2, 3))); // chars or -1
int dstream_flush(DosStream *s);                                                              // 0 or -1
int dstream_close(DosStream *s);  // 0, or -1 when a write failed (a "w" file then stays as it was)
int dstream_cancel(DosStream *s); // closes without putting a "w" file in place; 0 or -1
bool dstream_eof(DosStream *s);
bool dstream_error(DosStream *s);

// --- console --------------------------------------------------------------
// Console input without echo: waits for one key from the BIOS keyboard and
// returns its character byte (0 for an extended key, whose scan code follows
// on the next call, as DOS does).
int dos_getch();
// Console output: written through the BIOS teletype onto the screen and
// copied to the host's standard output; BEL (7) sounds the bell.
void dos_putc(int c);
void dos_puts(const char *text);
// Date and time from the host clock.
struct DosDate {
    int year, month, day, weekday;
};
struct DosTime {
    int hour, minute, second, hundredths;
};
void dos_get_date(DosDate *d);
void dos_get_time(DosTime *t);
