// DOS directory search (find first and next).
//
// Patterns follow the DOS rule: name and extension are matched as the fixed
// 8 + 3 character fields of a directory entry, blank padded; "*" fills the
// rest of its field with "?", and "?" matches any character including the
// padding. So "*.*" also matches names without an extension, while a pattern
// without a dot ("*", "REPORT") matches only names without one. Matching is
// against the 8.3 name or alias, upper case. Outside a drive root a search
// that admits directories also finds "." and "..", as on DOS.
#include "dos.h"
#include "dos_path.h"

#include <algorithm>
#include <cstring>
#include <set>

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
    DosFindEntry e {};
    std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
    e.attr = attr;
    e.size = S_ISDIR(st.st_mode) ? 0 : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    dos_pack_time(st.st_mtime, &e.date, &e.time);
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
    if (!r.exists || !r.is_dir || !dos_list_dir(r.host, &list)) return DOS_ERR_NOT_FOUND;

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
