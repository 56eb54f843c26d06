// DOS drives and paths on the host.
//
// A DOS path is first taken apart lexically (drive, components, "." and ".."
// applied against the drive's current directory, never above its root), then
// walked down the host tree one directory listing at a time. Each component
// matches, in this order: the entry's 8.3 name or alias (what a listing
// shows, so every entry is reached under exactly that name), the host name
// exactly, the host name without regard to case, and the DOS cut of a long
// component to 8.3. A missing last component is what create makes.
//
// Aliases are kept for the run: once a listing has given a host entry its
// short name, later listings of that directory give it the same one, and new
// entries take names no earlier listing handed out, whatever other programs
// add or remove meanwhile. A data set opened as A-VERY~2 is thus saved to the
// same host file.
//
// Nothing outside the mounted directory is reached: listings leave out links
// that lead out of it, and every host access opens its path beneath the
// drive root (dos_beneath_open).
//
// Sections: names and aliases; confinement; resolution; drives and
// directories; directory search.
#include "dos_path.h"
#include "dos.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <map>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One entry of a host directory with its DOS name.
struct DosListEntry {
    std::string name;       // host name
    std::string short_name; // 8.3 name (upper case) or NAME~N.EXT alias
    struct stat st {};
};
// The short names one directory has been given during the run.
struct DirNames {
    std::map<std::string, std::string> by_host; // host name -> short name
    std::set<std::string> shorts;               // every short name handed out
};

// Lists the host directory `dir` (at or below `base`) sorted by host name,
// with the short names assigned: names given earlier in the run stay; then
// valid 8.3 names keep theirs (upper case; the first in sorted order wins a
// clash of case), the rest get the lowest free NAME~N.EXT in sorted order, so
// the same directory always gives the same aliases. Links leading out of
// `base` and our own temporaries are left out. `names`, when given, receives
// the directory's record. False when unreadable.
bool list_dir(const std::string &base, const std::string &dir, std::vector<DosListEntry> *out,
              DirNames **names = nullptr);

struct Drive {
    bool mounted = false;
    bool empty = false;           // floppy letter mounted without a host directory
    std::string root;             // absolute host directory
    std::vector<std::string> cwd; // current directory as 8.3 names below the root
};

struct Fallback {
    bool on = false;
    int drive = 0;
    std::vector<std::string> comps; // the DOS directory, absolute on its drive
    std::string host;               // where its files are read from instead
};

Drive drives[26];
int current = 2;
Fallback fallback;
bool initialised = false;
// Short names handed out, per host directory (device, inode), for the run.
std::map<std::pair<dev_t, ino_t>, DirNames> remembered;

// Until the front end calls dos_reset, C: is the host's current directory.
void init_once() {
    if (!initialised) dos_path_reset();
}

// Characters a DOS name may hold besides the dot.
bool name_char(unsigned char c) { return c > 32 && c < 127 && !std::strchr("\"*+,./:;<=>?[\\]|", c); }

std::string upper(const std::string &s) {
    std::string u = s;
    for (char &c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

std::string join(const std::string &dir, const std::string &name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// A valid 8.3 name: 1-8 name characters, optionally a dot and 1-3 more.
bool is_83(const std::string &s) {
    std::size_t dot = s.find('.');
    std::string base = s.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (char c : base + ext)
        if (!name_char(static_cast<unsigned char>(c))) return false;
    return true;
}

// The stem and extension an alias is built from: leading dots dropped, split
// at the last dot, characters DOS names cannot hold turned into '_' (spaces
// and further dots left out), upper case.
void alias_parts(const std::string &name, std::string *base, std::string *ext) {
    std::size_t start = name.find_first_not_of('.');
    std::string rest = start == std::string::npos ? std::string() : name.substr(start);
    std::size_t dot = rest.rfind('.');
    auto clean = [](const std::string &s) {
        std::string out;
        for (char c : s) {
            if (c == ' ' || c == '.') continue;
            out += name_char(static_cast<unsigned char>(c)) ? c : '_';
        }
        return upper(out);
    };
    *base = clean(rest.substr(0, dot));
    *ext = dot == std::string::npos ? std::string() : clean(rest.substr(dot + 1));
    if (base->empty()) base->push_back('_');
    if (ext->size() > 3) ext->resize(3);
}

void assign_short_names(std::vector<DosListEntry> &list, DirNames &names) {
    std::set<std::string> &used = names.shorts;
    std::vector<DosListEntry *> fresh, need_alias;
    for (DosListEntry &e : list) {
        auto known = names.by_host.find(e.name);
        if (known != names.by_host.end())
            e.short_name = known->second;
        else
            fresh.push_back(&e);
    }
    for (DosListEntry *e : fresh) {
        std::string u = upper(e->name);
        if (is_83(e->name) && used.insert(u).second)
            e->short_name = u;
        else
            need_alias.push_back(e);
    }
    for (DosListEntry *e : need_alias) {
        std::string base, ext;
        alias_parts(e->name, &base, &ext);
        for (long n = 1;; ++n) {
            std::string tail(1, '~');
            tail += std::to_string(n);
            std::string cand = base.substr(0, 8 - std::min<std::size_t>(tail.size(), 7)) + tail;
            if (!ext.empty()) cand += "." + ext;
            if (used.insert(cand).second) {
                e->short_name = cand;
                break;
            }
        }
    }
    for (DosListEntry *e : fresh) names.by_host[e->name] = e->short_name;
}

// Takes the DOS path apart: drive and components from the drive root.
int parse(const char *path, int *drive, std::vector<std::string> *comps) {
    init_once();
    if (!path) return DOS_ERR_BAD_PATH;
    const char *p = path;
    int d = current;
    if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        d = (p[0] & 0x1F) - 1;
        p += 2;
    }
    if (!drives[d].mounted) return DOS_ERR_NO_DRIVE;
    if (drives[d].empty) return DOS_ERR_NOT_READY;
    *drive = d;
    comps->clear();
    if (*p != '\\' && *p != '/') *comps = drives[d].cwd;
    std::string token;
    for (const char *q = p;; ++q) {
        if (*q == '\\' || *q == '/' || *q == '\0') {
            if (token == "..") {
                if (!comps->empty()) comps->pop_back();
            } else if (token.find_first_not_of('.') == std::string::npos) {
                if (token.size() > 2) return DOS_ERR_BAD_PATH; // "..." and longer
            } else {
                comps->push_back(token);
            }
            token.clear();
            if (*q == '\0') break;
            continue;
        }
        unsigned char c = static_cast<unsigned char>(*q);
        if (c < 32 || std::strchr("\"*:<>?|", c)) return DOS_ERR_BAD_PATH;
        token += *q;
    }
    return 0;
}

const DosListEntry *match(const std::vector<DosListEntry> &list, const std::string &comp) {
    std::string u = upper(comp);
    for (const DosListEntry &e : list)
        if (e.short_name == u) return &e;
    for (const DosListEntry &e : list)
        if (e.name == comp) return &e;
    for (const DosListEntry &e : list)
        if (upper(e.name) == u) return &e;
    std::string cut = upper(dos_new_name(comp));
    if (!cut.empty())
        for (const DosListEntry &e : list)
            if (e.short_name == cut) return &e;
    return nullptr;
}

// The host name a short name was handed out for in this directory, when
// that entry is gone: a file saved under the alias is made again there.
std::string vanished_host_name(const DirNames *names, const std::string &comp) {
    if (!names) return std::string();
    std::string u = upper(comp), cut = upper(dos_new_name(comp));
    for (const auto &[host, short_name] : names->by_host)
        if (short_name == u || short_name == cut) return host;
    return std::string();
}

// Walks comps[from..] down from the host directory `base`, which `root`
// confines.
int walk(const std::string &root, const std::string &base, const std::vector<std::string> &comps, std::size_t from,
         DosResolved *out) {
    out->base = root;
    out->host = base;
    out->at_root = from >= comps.size() && out->shorts.empty();
    if (from >= comps.size()) {
        out->exists = stat(base.c_str(), &out->st) == 0;
        out->is_dir = out->exists && S_ISDIR(out->st.st_mode);
        return 0;
    }
    std::vector<DosListEntry> list;
    for (std::size_t i = from; i < comps.size(); ++i) {
        bool last = i + 1 == comps.size();
        DirNames *names = nullptr;
        const DosListEntry *e = list_dir(root, out->host, &list, &names) ? match(list, comps[i]) : nullptr;
        if (!e && last) {
            std::string gone = vanished_host_name(names, comps[i]);
            if (!gone.empty()) {
                out->host = join(out->host, gone);
                out->shorts.push_back(names->by_host[gone]);
                return 0;
            }
        }
        if (e && (last || S_ISDIR(e->st.st_mode))) {
            out->host = join(out->host, e->name);
            out->shorts.push_back(e->short_name);
            if (last) {
                out->exists = true;
                out->st = e->st;
                out->is_dir = S_ISDIR(e->st.st_mode);
            }
            continue;
        }
        // Missing: the mapped path goes on with the names as given.
        for (std::size_t j = i; j < comps.size(); ++j) {
            std::string made = dos_new_name(comps[j]);
            out->host = join(out->host, made.empty() ? comps[j] : made);
            out->shorts.push_back(upper(made));
        }
        out->exists = false;
        out->is_dir = false;
        if (!last) return DOS_ERR_NOT_FOUND;
        return dos_new_name(comps[i]).empty() ? DOS_ERR_BAD_PATH : 0;
    }
    return 0;
}

bool same_dir(const std::vector<std::string> &a, const std::vector<std::string> &b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::string x = upper(dos_new_name(a[i])), y = upper(dos_new_name(b[i]));
        if (x.empty() ? upper(a[i]) != upper(b[i]) : x != y) return false;
    }
    return true;
}

} // namespace

// --- names ------------------------------------------------------------------

std::string dos_new_name(const std::string &component) {
    if (is_83(component)) return component;
    std::size_t dot = component.find('.');
    if (dot != std::string::npos && component.find('.', dot + 1) != std::string::npos) return std::string();
    std::string base = component.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : component.substr(dot + 1);
    if (base.empty()) return std::string();
    for (char c : base + ext)
        if (!name_char(static_cast<unsigned char>(c))) return std::string();
    if (base.size() > 8) base.resize(8);
    if (ext.size() > 3) ext.resize(3);
    return ext.empty() ? base : base + "." + ext;
}

namespace {

bool list_dir(const std::string &base, const std::string &dir, std::vector<DosListEntry> *out, DirNames **names) {
    out->clear();
    if (names) *names = nullptr;
    int fd = dos_beneath_open(base, dir, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0) return false;
    struct stat dir_st {};
    DIR *d = fstat(fd, &dir_st) == 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        close(fd);
        return false;
    }
    while (dirent *de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == ".." || dos_is_temp_name(name)) continue;
        DosListEntry e;
        e.name = name;
        if (fstatat(fd, name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(e.st.st_mode)) {
            // A link counts as what it leads to, and only while that stays
            // beneath the drive root (a dangling link is not there either).
            int target = dos_beneath_open(base, join(dir, name), O_PATH, 0);
            if (target < 0) continue;
            bool ok = fstat(target, &e.st) == 0;
            close(target);
            if (!ok) continue;
        }
        if (!S_ISREG(e.st.st_mode) && !S_ISDIR(e.st.st_mode)) continue;
        out->push_back(std::move(e));
    }
    closedir(d);
    std::sort(out->begin(), out->end(), [](const DosListEntry &a, const DosListEntry &b) { return a.name < b.name; });
    DirNames &known = remembered[{dir_st.st_dev, dir_st.st_ino}];
    assign_short_names(*out, known);
    if (names) *names = &known;
    return true;
}

// --- confinement ------------------------------------------------------------------

bool force_check = false; // tests: the resolved-path check even with openat2
int openat2_works = -1;   // 1 yes, 0 no (an old kernel, or a sandbox that refuses it), -1 not yet known

long openat2_call(int dir, const char *rel, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH;
    long fd;
    do fd = syscall(SYS_openat2, dir, rel, &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Whether openat2 answers at all: opening the directory itself beneath it
// must succeed. A kernel without it says ENOSYS, a sandbox often EPERM.
bool have_openat2(int dir) {
    if (openat2_works < 0) {
        long fd = openat2_call(dir, ".", O_PATH | O_DIRECTORY, 0);
        openat2_works = fd >= 0;
        if (fd >= 0) close(static_cast<int>(fd));
    }
    return openat2_works == 1;
}

// `host` below `base` as a path relative to it ("." for base itself); false
// when it does not start with base.
bool relative_to(const std::string &base, const std::string &host, std::string *rel) {
    if (host == base) {
        rel->assign(1, '.');
        return true;
    }
    std::string prefix = base.back() == '/' ? base : base + "/";
    if (host.compare(0, prefix.size(), prefix) != 0) return false;
    *rel = host.substr(prefix.size());
    return true;
}

bool beneath(const std::string &base, const std::string &real) {
    std::string rel;
    return relative_to(base, real, &rel);
}

} // namespace

int dos_beneath_real(const std::string &base, const std::string &host, std::string *real) {
    char buf[PATH_MAX], root[PATH_MAX];
    if (!realpath(base.c_str(), root)) return -errno;
    if (realpath(host.c_str(), buf)) {
        *real = buf;
    } else {
        struct stat st {};
        if (lstat(host.c_str(), &st) == 0) return -EXDEV; // a link that leads nowhere, or in a circle
        // A name still to be made: its directory must resolve.
        std::size_t cut = host.find_last_of('/');
        if (cut == std::string::npos || cut == 0) return -ENOENT;
        if (!realpath(host.substr(0, cut).c_str(), buf)) return -ENOENT;
        *real = join(buf, host.substr(cut + 1));
    }
    return beneath(root, *real) ? 0 : -EXDEV;
}

int dos_beneath_open(const std::string &base, const std::string &host, int flags, mode_t mode) {
    std::string rel;
    if (!relative_to(base, host, &rel)) return -EXDEV;
    if (!force_check && openat2_works != 0) {
        int dir = open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return -errno;
        long fd = have_openat2(dir) ? openat2_call(dir, rel.c_str(), flags, mode) : -1;
        int err = errno;
        close(dir);
        if (fd >= 0) return static_cast<int>(fd);
        // Absolute links are refused beneath even when they point inside;
        // the resolved path decides for those, as it does without openat2.
        if (openat2_works == 1 && err != EXDEV) return -err;
    }
    std::string real;
    int rc = dos_beneath_real(base, host, &real);
    if (rc != 0) return rc;
    int fd;
    do fd = open(real.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
    while (fd < 0 && errno == EINTR);
    return fd >= 0 ? fd : -errno;
}

void dos_beneath_force_check(bool on) { force_check = on; }

namespace {} // namespace

uint8_t dos_host_attr(const std::string &host_path, const struct stat &st, const std::string &host_name) {
    uint8_t attr = 0;
    if (S_ISDIR(st.st_mode)) {
        attr |= DOS_ATTR_DIRECTORY;
    } else {
        // The owner bit decides for root, who may write anything; for others
        // the host's own answer (group, other, read-only mounts).
        bool writable = geteuid() == 0 ? (st.st_mode & S_IWUSR) != 0 && access(host_path.c_str(), W_OK) == 0
                                       : access(host_path.c_str(), W_OK) == 0;
        if (!writable) attr |= DOS_ATTR_READONLY;
    }
    if (!host_name.empty() && host_name[0] == '.') attr |= DOS_ATTR_HIDDEN;
    return attr;
}

// Packs a host time into the DOS date and time words.
static void pack_time(time_t t, uint16_t *date, uint16_t *time) {
    struct tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        *date = (1 << 5) | 1; // 1 January 1980, the earliest DOS date
        *time = 0;
        return;
    }
    if (year > 2107) year = 2107;
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// --- resolution ---------------------------------------------------------------

int dos_resolve(const char *path, bool allow_fallback, DosResolved *out) {
    *out = DosResolved();
    std::vector<std::string> comps;
    int drive = 0;
    int rc = parse(path, &drive, &comps);
    if (rc != 0) return rc;
    out->drive = drive;
    const Drive &dr = drives[drive];
    std::size_t n = fallback.comps.size();
    if (allow_fallback && fallback.on && fallback.drive == drive && comps.size() >= n &&
        same_dir(comps, fallback.comps, n)) {
        DosResolved probe;
        walk(dr.root, dr.root, fallback.comps, 0, &probe);
        if (!probe.exists || !probe.is_dir) {
            out->shorts = probe.shorts;
            return walk(fallback.host, fallback.host, comps, n, out);
        }
    }
    return walk(dr.root, dr.root, comps, 0, out);
}

int dos_host_path(const char *dos_path, char *out, std::size_t n) {
    DosResolved r;
    int rc = dos_resolve(dos_path, false, &r);
    if (rc == DOS_ERR_BAD_PATH || rc == DOS_ERR_NO_DRIVE || rc == DOS_ERR_NOT_READY) return rc;
    if (!out || r.host.size() + 1 > n) return DOS_ERR_BAD_PATH;
    std::memcpy(out, r.host.c_str(), r.host.size() + 1);
    return 0;
}

void dos_set_resource_fallback(const char *dos_dir, const char *host_dir) {
    fallback = Fallback();
    if (!dos_dir || !host_dir || !*host_dir) return;
    if (parse(dos_dir, &fallback.drive, &fallback.comps) != 0) return;
    fallback.host = host_dir;
    fallback.on = true;
}

// --- drives and directories -------------------------------------------------------

void dos_path_reset() {
    initialised = true;
    for (Drive &d : drives) d = Drive();
    current = 2;
    fallback = Fallback();
    remembered.clear();
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf)) {
        drives[2].mounted = true;
        drives[2].root = buf;
    }
}

int dos_mount(char letter, const char *host_dir) {
    init_once();
    int d = (letter & 0x1F) - 1;
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))) return -1;
    Drive nd;
    nd.mounted = true;
    if (!host_dir || !*host_dir) {
        if (d > 1) return -1;
        nd.empty = true;
    } else {
        char buf[PATH_MAX];
        struct stat st {};
        if (!realpath(host_dir, buf) || stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
        nd.root = buf;
    }
    drives[d] = nd;
    return 0;
}

int dos_get_drive() {
    init_once();
    return current;
}

int dos_set_drive(int drive) {
    init_once();
    if (drive < 0 || drive > 25 || !drives[drive].mounted) return DOS_ERR_NO_DRIVE;
    current = drive;
    return 0;
}

int dos_drive_count() {
    init_once();
    int count = 3;
    for (int d = 0; d < 26; ++d)
        if (drives[d].mounted) count = std::max(count, d + 1);
    return count;
}

int dos_get_cwd(int drive, char *buf, std::size_t n) {
    init_once();
    if (drive < 0 || drive > 25 || !drives[drive].mounted) return DOS_ERR_NO_DRIVE;
    if (drives[drive].empty) return DOS_ERR_NOT_READY;
    std::string text;
    for (const std::string &c : drives[drive].cwd) text += (text.empty() ? "" : "\\") + c;
    if (!buf || text.size() + 1 > n) return DOS_ERR_BAD_PATH;
    std::memcpy(buf, text.c_str(), text.size() + 1);
    return 0;
}

int dos_chdir(const char *path) {
    DosResolved r;
    int rc = dos_resolve(path, false, &r);
    if (rc == 0 && !(r.exists && r.is_dir)) rc = DOS_ERR_NOT_FOUND;
    if (rc == 0) drives[r.drive].cwd = r.shorts;
    return rc;
}

// BIOS drive numbers: floppies 0 and 1, hard disks from 0x80 (C: = 0x80).
static int disk_status(int bios_drive) {
    init_once();
    int d = bios_drive < 2 && bios_drive >= 0              ? bios_drive
            : bios_drive >= 0x80 && bios_drive < 0x80 + 24 ? bios_drive - 0x80 + 2
                                                           : -1;
    if (d < 0 || !drives[d].mounted || drives[d].empty) return 0x80;
    struct stat st {};
    return stat(drives[d].root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : 0x80;
}

int bios_disk_reset(int bios_drive) { return disk_status(bios_drive); }

int bios_disk_verify(int bios_drive, int, int, int) { return disk_status(bios_drive); }

// --- directory search ------------------------------------------------------------
//
// Patterns follow the DOS rule: name and extension are matched as the fixed
// 8 + 3 character fields of a directory entry, blank padded; "*" fills the
// rest of its field with "?", and "?" matches any character including the
// padding. So "*.*" also matches names without an extension, while a pattern
// without a dot ("*", "REPORT") matches only names without one. Matching is
// against the 8.3 name or alias, upper case. Outside a drive root a search
// that admits directories also finds "." and "..", as on DOS.

namespace {

struct FindState {
    std::vector<DosFindEntry> matches; // sorted by name, "." and ".." first
    std::size_t next = 0;
};

// Searches still open; lets dos_find_first release a search left open in the
// same record without trusting an uninitialised pointer.
std::set<FindState *> live;

// One field of the 11-character entry form.
void field(const std::string &text, char *out, std::size_t width, bool pattern) {
    std::size_t i = 0;
    for (char c : text) {
        if (i == width) break;
        if (pattern && c == '*') {
            while (i < width) out[i++] = '?';
            break;
        }
        out[i++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    while (i < width) out[i++] = ' ';
}

void entry_form(const std::string &name, char out[11], bool pattern) {
    if (!pattern && (name == "." || name == "..")) {
        field(name, out, 11, false);
        return;
    }
    std::size_t dot = name.find('.');
    field(name.substr(0, dot), out, 8, pattern);
    field(dot == std::string::npos ? std::string() : name.substr(dot + 1), out + 8, 3, pattern);
}

bool matches(const char pat[11], const std::string &name) {
    char n[11];
    entry_form(name, n, false);
    for (int i = 0; i < 11; ++i)
        if (pat[i] != '?' && pat[i] != n[i]) return false;
    return true;
}

DosFindEntry make_entry(const std::string &name, uint8_t attr, const struct stat &st) {
    DosFindEntry e{};
    std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
    e.attr = attr;
    e.size = S_ISDIR(st.st_mode) ? 0 : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    pack_time(st.st_mtime, &e.date, &e.time);
    return e;
}

void release(DosFind *f) {
    auto *s = static_cast<FindState *>(f->state);
    if (s && live.erase(s)) delete s;
    f->state = nullptr;
}

} // namespace

int dos_find_first(const char *pattern, uint8_t attr_mask, DosFind *f) {
    if (!f) return DOS_ERR_BAD_PATH;
    release(f);
    if (!pattern) return DOS_ERR_BAD_PATH;
    // Split into the directory and the name pattern after the last separator.
    std::string all = pattern;
    std::size_t cut = all.find_last_of("\\/");
    if (cut == std::string::npos && all.size() >= 2 && all[1] == ':') cut = 1;
    std::string dir = cut == std::string::npos ? std::string() : all.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? all : all.substr(cut + 1);
    if (name.empty()) return DOS_ERR_NOT_FOUND;

    DosResolved r;
    int rc = dos_resolve(dir.c_str(), true, &r);
    if (rc != 0) return rc;
    std::vector<DosListEntry> list;
    if (!r.exists || !r.is_dir || !list_dir(r.base, r.host, &list)) return DOS_ERR_NOT_FOUND;

    char pat[11];
    entry_form(name, pat, true);
    const uint8_t special = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY;
    auto *s = new FindState;
    if (!r.at_root && (attr_mask & DOS_ATTR_DIRECTORY)) {
        for (const char *dots : {".", ".."})
            if (matches(pat, dots)) s->matches.push_back(make_entry(dots, DOS_ATTR_DIRECTORY, r.st));
    }
    std::size_t first_named = s->matches.size();
    for (const DosListEntry &e : list) {
        uint8_t attr = dos_host_attr(r.host + "/" + e.name, e.st, e.name);
        if ((attr & special) & ~attr_mask) continue;
        if (!matches(pat, e.short_name)) continue;
        s->matches.push_back(make_entry(e.short_name, attr, e.st));
    }
    std::sort(s->matches.begin() + static_cast<long>(first_named), s->matches.end(),
              [](const DosFindEntry &a, const DosFindEntry &b) { return std::strcmp(a.name, b.name) < 0; });
    live.insert(s);
    f->state = s;
    return dos_find_next(f);
}

int dos_find_next(DosFind *f) {
    if (!f) return DOS_ERR_NOT_FOUND;
    auto *s = static_cast<FindState *>(f->state);
    if (!s || !live.count(s)) {
        f->state = nullptr;
        return DOS_ERR_NOT_FOUND;
    }
    if (s->next >= s->matches.size()) {
        release(f);
        return DOS_ERR_NOT_FOUND;
    }
    f->entry = s->matches[s->next++];
    return 0;
}

void dos_find_close(DosFind *f) {
    if (f) release(f);
}
