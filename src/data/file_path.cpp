// Path texts of the file commands: splitting a typed path into a FileSpec,
// the drive check, the ".." rule of the file lists, the kind list and the
// titles. Nothing here draws; the form and the commands call these.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "data/file_path.h"
#include "platform/dos.h"

// --- helpers -----------------------------------------------------------------------

static void copy_text(char *dst, int n, const char *src) { std::snprintf(dst, static_cast<std::size_t>(n), "%s", src); }

// Drive letter of a directory text ("X:..."), 0 when it names none.
static int dir_letter(const char *dir) { return dir[0] && dir[1] == ':' ? static_cast<unsigned char>(dir[0]) : 0; }

void file_spec_path(const FileSpec *spec, char *out, int n) {
    if (dataset_path(spec, out, n) != DATASET_OK && n > 0) out[0] = 0;
}

int file_spec_exists(const FileSpec *spec, uint8_t *attr) {
    char path[DATASET_PATH_LEN];
    if (dataset_path(spec, path, sizeof path) != DATASET_OK) return 0;
    uint8_t a = 0;
    if (dos_get_attr(path, &a) != 0 || (a & DOS_ATTR_DIRECTORY)) return 0;
    if (attr) *attr = a;
    return 1;
}

void file_spec_name(const FileSpec *spec, char *out, int n) {
    std::snprintf(out, static_cast<std::size_t>(n), "%s.%s", spec->name, spec->ext);
}

// --- the drive check -------------------------------------------------------------------

int file_drive_test(FileSpec *spec, int letter) {
    int up = std::toupper(letter);
    if (up < 'A' || up > 'Z') return 0;
    if (up == 'A' || up == 'B') {
        // Floppy drives answer the disk service: a time-out means no disk;
        // any other status is tried once more and then taken as ready.
        int bios = up - 'A';
        for (int attempt = 0; attempt < 2; ++attempt) {
            bios_disk_reset(bios);
            int status = bios_disk_verify(bios, 0, 0, 1);
            if (status == 0) break;
            if (status == 0x80) return 0;
        }
    }
    char probe[16];
    std::snprintf(probe, sizeof probe, "%c:*.*", letter);
    DosFind f{};
    int found = dos_find_first(probe, DOS_ATTR_DIRECTORY, &f);
    dos_find_close(&f);
    if (found == 0) return 1;
    // An empty drive lists nothing: a scratch file that can be made and
    // removed again shows that it answers.
    std::snprintf(probe, sizeof probe, "%c:tmp.tmp", letter);
    int h = dos_create(probe);
    if (h < 0) return 0;
    dos_close(h);
    dos_delete(probe);
    std::snprintf(spec->dir, sizeof spec->dir, "%c:", letter);
    return 1;
}

// --- splitting a typed path ----------------------------------------------------------------

int path_accept(FileSpec *spec, const char *typed, int (*drive_check)(FileSpec *spec, int letter), int *drive) {
    if (!spec || !typed) return PATH_REFUSED;
    char text[FILE_PATH_TEXT_MAX + 1];
    if (std::strlen(typed) > FILE_PATH_TEXT_MAX) return PATH_REFUSED;
    copy_text(text, sizeof text, typed);
    // Surrounding blanks are no part of a DOS path.
    char *start = text;
    while (*start == ' ') ++start;
    for (std::size_t n = std::strlen(start); n > 0 && start[n - 1] == ' '; --n) start[n - 1] = 0;

    // 1. A drive named by "X:" must answer first.
    const char *colon = std::strchr(start, ':');
    if (colon) {
        if (colon != start + 1 || !std::isalpha(static_cast<unsigned char>(start[0]))) return PATH_REFUSED;
        int check = drive_check ? drive_check(spec, start[0]) : file_drive_test(spec, start[0]);
        if (!check) {
            if (drive) *drive = start[0];
            return PATH_NO_DRIVE;
        }
    }
    // 3. No doubled backslash before the name.
    char *slash = std::strrchr(start, '\\');
    if (slash && slash > start && slash[-1] == '\\') return PATH_REFUSED;

    // 4. The name follows the last backslash, else the colon, else it is the whole text.
    char *name = slash ? slash + 1 : colon ? start + 2 : start;
    // 2. The extension follows the last full stop of the name ("..\x" has none).
    char *dot = std::strrchr(name, '.');
    const char *ext = nullptr;
    if (dot) {
        *dot = 0;
        ext = dot + 1;
        if (std::strlen(ext) > FILESPEC_EXT_LEN - 1) return PATH_REFUSED;
    }
    if (std::strlen(name) > FILESPEC_NAME_LEN - 1) return PATH_REFUSED;
    for (const char *p = name; *p; ++p)
        if (*p == ':' || *p == '*' || *p == '?') return PATH_REFUSED;

    // 5. The directory part, resolved against the spec's directory.
    char dir[FILESPEC_DIR_LEN];
    copy_text(dir, sizeof dir, spec->dir);
    if (slash || colon) {
        char part[FILE_PATH_TEXT_MAX + 1];
        std::size_t len = static_cast<std::size_t>(name - start);
        std::memcpy(part, start, len);
        part[len] = 0;
        int letter = colon ? static_cast<unsigned char>(part[0]) : 0;
        const char *rest = colon ? part + 2 : part;
        char resolved[FILE_PATH_TEXT_MAX + FILESPEC_DIR_LEN + 80];
        if (rest[0] == '\\') {
            copy_text(resolved, sizeof resolved, part);
        } else if (letter == dir_letter(spec->dir)) {
            std::snprintf(resolved, sizeof resolved, "%s%s", spec->dir, rest);
        } else {
            int drive_index = letter ? std::toupper(letter) - 'A' : dos_get_drive();
            char cwd[72] = "";
            if (dos_get_cwd(drive_index, cwd, sizeof cwd) != 0) cwd[0] = 0;
            if (cwd[0])
                std::snprintf(resolved, sizeof resolved, "%c:\\%s\\%s", 'A' + drive_index, cwd, rest);
            else
                std::snprintf(resolved, sizeof resolved, "%c:\\%s", 'A' + drive_index, rest);
        }
        if (std::strlen(resolved) > FILESPEC_DIR_LEN - 1) return PATH_REFUSED;
        copy_text(dir, sizeof dir, resolved);
    }
    // 6. Everything checked: the spec takes the parts.
    copy_text(spec->dir, sizeof spec->dir, dir);
    copy_text(spec->name, sizeof spec->name, name);
    if (ext) copy_text(spec->ext, sizeof spec->ext, ext);
    return PATH_SET;
}

// --- directories in the lists ------------------------------------------------------------------

int file_dir_up(char *dir) {
    int n = static_cast<int>(std::strlen(dir));
    if (!std::strchr(dir, '\\') || n < 2 || dir[n - 2] == '.') return 0;
    int p = n - 2;
    while (p >= 0 && dir[p] != '\\' && dir[p] != ':') --p;
    // At the root there is no component left to remove.
    if (p < n - 2) dir[p + 1] = 0;
    return 1;
}

int file_dir_enter(char *dir, const char *entry) {
    if (std::strlen(dir) + std::strlen(entry) > FILESPEC_DIR_LEN - 1) return 0;
    std::strcat(dir, entry);
    return 1;
}

// --- kinds ----------------------------------------------------------------------------------------

static constexpr int16_t KIND_ORDER[FILE_KIND_ENTRIES] = {
    FILE_KIND_NATIVE, FILE_KIND_TEXT, FILE_KIND_BYTE, FILE_KIND_WORD, FILE_KIND_WORKSHEET,
};

int file_kind_list(int mode, int16_t *kinds) {
    int count = mode == FILE_FORM_LOAD ? FILE_KIND_ENTRIES - 1 : FILE_KIND_ENTRIES;
    for (int i = 0; i < count; ++i) kinds[i] = KIND_ORDER[i];
    return count;
}

int file_kind_label(int kind) {
    switch (kind) {
    case FILE_KIND_TEXT:
        return MSG_KIND_TEXT;
    case FILE_KIND_BYTE:
        return MSG_KIND_BYTE;
    case FILE_KIND_WORD:
        return MSG_KIND_WORD;
    case FILE_KIND_WORKSHEET:
        return MSG_KIND_WORKSHEET;
    default:
        return MSG_KIND_NATIVE;
    }
}

void file_kind_ext(const char *label_text, char *ext) {
    int k = 0;
    for (int i = 1; i <= 3 && label_text[0] && label_text[i]; ++i)
        if (label_text[i] != ' ') ext[k++] = label_text[i];
    ext[k] = 0;
}

int16_t file_load_kind(int16_t kind) {
    return kind == FILE_KIND_TEXT || kind == FILE_KIND_BYTE || kind == FILE_KIND_WORD ? kind : FILE_KIND_NATIVE;
}

// --- titles -----------------------------------------------------------------------------------------

void file_form_title(char *out, int n, const char *title_text, const FileSpec *spec) {
    std::snprintf(out, static_cast<std::size_t>(n), "%s %s*.%s", title_text, spec->dir, spec->ext);
}

void comment_trace_title(char *out, int n, const char *title_text, int row) {
    if (n < 13) {
        if (n > 0) out[0] = 0;
        return;
    }
    copy_text(out, n, title_text);
    int len = static_cast<int>(std::strlen(out));
    if (len < 12) {
        for (int i = len; i < 12; ++i) out[i] = ' ';
        out[12] = 0;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", row < 0 ? 0 : row % 1000);
    bool leading = true;
    for (int i = 0; i < 3; ++i) {
        char c = digits[i];
        if (leading && c == '0' && i < 2)
            c = ' ';
        else
            leading = false;
        out[9 + i] = c;
    }
}
