// Temporaries of files being replaced: their names, their exclusive
// creation, and the removal of stale ones.
//
// A temporary is named ".rvl-HOST-PID-N.tmp": the host name (letters and
// digits only), the process that made it and a number counting up within the
// process. It is created with O_EXCL, so even a leftover that happens to
// carry the same name (a process of the same number before a restart) only
// moves us on to the next number. The leading dot hides it from a host
// listing, and the DOS directory never shows it.
//
// A temporary in the directory of a new one is stale, and removed, when
//  - it was made on this host by a process that no longer runs, or by a
//    process of our own number that is not us (our own are known), or
//  - it has not been written to for STALE_SECONDS (one made on another host
//    sharing the directory, or by a live process whose number was reused),
// and so is a RVLSAVnn.TMP left by earlier versions once it is that old. A
// save that is still writing touches its temporary all the time, so only a
// writer stopped for a whole day can lose its temporary; its commit then
// fails and the old file stays.
#include "dos_path.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace {

constexpr long STALE_SECONDS = 24L * 60 * 60;
constexpr const char *PREFIX = ".rvl-";
constexpr const char *SUFFIX = ".tmp";

std::set<std::string> ours; // temporaries this process holds open
unsigned long next_number = 0;

const std::string &host_tag() {
    static std::string tag;
    if (tag.empty()) {
        char buf[256] = {};
        if (gethostname(buf, sizeof buf - 1) != 0) buf[0] = 0;
        for (const char *p = buf; *p && tag.size() < 32; ++p)
            if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) tag += *p;
        if (tag.empty()) tag = "host";
    }
    return tag;
}

bool ends_with(const std::string &s, const char *tail) {
    std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Splits a temporary's name into its host tag and process number.
bool parse_temp(const std::string &name, std::string *host, long *pid) {
    std::string prefix = PREFIX;
    if (name.compare(0, prefix.size(), prefix) != 0 || !ends_with(name, SUFFIX)) return false;
    std::string mid = name.substr(prefix.size(), name.size() - prefix.size() - std::string(SUFFIX).size());
    std::size_t b = mid.rfind('-');
    if (b == std::string::npos || b == 0) return false;
    std::size_t a = mid.rfind('-', b - 1);
    if (a == std::string::npos || a == 0) return false;
    *host = mid.substr(0, a);
    char *end = nullptr;
    *pid = std::strtol(mid.c_str() + a + 1, &end, 10);
    return end == mid.c_str() + b && *pid > 0;
}

// The save temporaries of earlier versions: RVLSAV00.TMP to RVLSAV99.TMP.
bool legacy_temp(const std::string &name) {
    if (name.size() != 12) return false;
    for (int i = 0; i < 12; ++i) {
        char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
        bool ok = i == 6 || i == 7 ? c >= '0' && c <= '9' : c == "RVLSAV??.TMP"[i];
        if (!ok) return false;
    }
    return true;
}

bool is_stale(int dir, const std::string &name, time_t now) {
    std::string host;
    long pid = 0;
    bool mine = parse_temp(name, &host, &pid);
    if (!mine && !legacy_temp(name)) return false;
    if (mine && host == host_tag()) {
        if (pid == static_cast<long>(getpid())) return ours.count(name) == 0;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
    }
    struct stat st {};
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
    return now - st.st_mtime > STALE_SECONDS;
}

void remove_stale(int dir) {
    int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    time_t now = time(nullptr);
    while (dirent *de = readdir(d)) {
        std::string name = de->d_name;
        if (is_stale(dirfd(d), name, now)) unlinkat(dirfd(d), name.c_str(), 0);
    }
    closedir(d);
}

} // namespace

bool dos_is_temp_name(const std::string &host_name) {
    std::string host;
    long pid = 0;
    return parse_temp(host_name, &host, &pid);
}

int dos_temp_create(int dir, std::string *name) {
    remove_stale(dir);
    std::string stem = std::string(PREFIX) + host_tag() + "-" + std::to_string(getpid()) + "-";
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string cand = stem + std::to_string(next_number++) + SUFFIX;
        int fd;
        do fd = openat(dir, cand.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            ours.insert(cand);
            *name = cand;
            return fd;
        }
        if (errno != EEXIST) return -errno;
    }
    return -EEXIST;
}

void dos_temp_forget(const std::string &name) { ours.erase(name); }
