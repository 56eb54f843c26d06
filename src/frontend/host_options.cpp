// host_options - parsing of the front end's "--" options.
#include "frontend/host_options.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the "--" words of a command line into a HostOptions and leaves the remaining words for the
// program. host_options_parse walks argv once, finds each option by name in option_table, obtains
// its value and hands both to apply, which checks the value and stores it. The first error ends
// the walk with a message in the caller's buffer. Call host_options_defaults first, because
// parsing writes just the fields whose options appear and reads the drive count already there.
enum OptionId {
    OPT_HELP,
    OPT_HEADLESS,
    OPT_NO_SOUND,
    OPT_SCRIPT,
    OPT_SHOT,
    OPT_RESOURCES,
    OPT_SCALE,
    OPT_MEMORY,
    OPT_DRIVE,
    OPT_COM1,
    OPT_COM2,
    OPT_COM3,
    OPT_COM4
};

// The name includes its leading dashes, since it is compared with the whole word up to any "=".
struct OptionDef {
    const char *name;
    OptionId id;
    bool takes_value;
};

constexpr OptionDef option_table[] = {
    {"--help", OPT_HELP, false},    {"--headless", OPT_HEADLESS, false}, {"--no-sound", OPT_NO_SOUND, false},
    {"--script", OPT_SCRIPT, true}, {"--shot-at-exit", OPT_SHOT, true},  {"--resources", OPT_RESOURCES, true},
    {"--scale", OPT_SCALE, true},   {"--memory", OPT_MEMORY, true},      {"--drive", OPT_DRIVE, true},
    {"--com1", OPT_COM1, true},     {"--com2", OPT_COM2, true},          {"--com3", OPT_COM3, true},
    {"--com4", OPT_COM4, true},
};

constexpr const char usage_text[] = "Host options (taken out before the program sees its own argument):\n"
                                    "  --help                 list these options and the resource directory found\n"
                                    "  --headless             run without a window (for scripts and tests)\n"
                                    "  --script FILE          feed keys and mouse events from FILE (needs --headless)\n"
                                    "  --shot-at-exit FILE    write the last screen as a PNG when the program ends\n"
                                    "  --scale N              window scale factor, 1 to 16 (default 2; less when the\n"
                                    "                         desktop is smaller)\n"
                                    "  --drive X=DIR          mount host directory DIR as drive X: (X= alone: a\n"
                                    "                         floppy drive with no disk in it)\n"
                                    "  --memory MIB           memory budget of the program in MiB (default 64)\n"
                                    "  --com1 PATH            bind COM1 to a host device or pseudo-terminal; likewise\n"
                                    "                         --com2, --com3, --com4\n"
                                    "  --resources DIR        directory of the shipped resources (messages, fonts)\n"
                                    "  --no-sound             keep the bell silent\n"
                                    "  --                     end of host options\n";

// Parses a decimal number in [lo, hi]; false when it is not one.
bool parse_long(const char *s, long lo, long hi, long *out) {
    // An empty string must be refused here: strtol would return 0 for it with end at the
    // terminator, which looks like a valid number.
    if (!s || !*s) return false;
    // strtol sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// The format must hold exactly one %s, which receives what. Returning the error code lets callers
// report and leave in one statement.
int fail(char *err, std::size_t n, const char *fmt, const char *what) {
    std::snprintf(err, n, fmt, what);
    return HOST_OPTIONS_BAD;
}

int apply(HostOptions *o, const OptionDef &def, const char *value, char *err, std::size_t n) {
    long v = 0;
    switch (def.id) {
    case OPT_HELP:
        o->help = true;
        break;
    case OPT_HEADLESS:
        o->headless = true;
        break;
    case OPT_NO_SOUND:
        o->no_sound = true;
        break;
    case OPT_SCRIPT:
        o->script = value;
        break;
    case OPT_SHOT:
        o->shot_at_exit = value;
        break;
    case OPT_RESOURCES:
        o->resources = value;
        break;
    case OPT_SCALE:
        if (!parse_long(value, 1, 16, &v))
            return fail(err, n, "--scale wants a whole number from 1 to 16, not \"%s\"", value);
        o->scale = static_cast<int>(v);
        break;
    case OPT_MEMORY:
        // The upper limit is 1048576 MiB. setup_pc shifts the figure left by 20 to get bytes, so
        // the largest value becomes 2 to the power 40.
        if (!parse_long(value, 1, 1L << 20, &v)) return fail(err, n, "--memory wants a size in MiB, not \"%s\"", value);
        o->memory_mib = v;
        break;
    case OPT_DRIVE: {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
        // The tests run left to right: an empty value gives letter 0 and fails before value[1] is
        // read, and value[2] below exists because value[1] is "=".
        if (letter < 'A' || letter > 'Z' || value[1] != '=')
            return fail(err, n, "--drive wants X=DIR with a drive letter X, not \"%s\"", value);
        if (value[2] == '\0' && letter != 'A' && letter != 'B')
            return fail(err, n, "--drive %s: only A: and B: can be empty floppy drives", value);
        // A repeated letter replaces its earlier entry, so "--drive C=a --drive c=b" leaves one
        // drive C with directory b. With one slot per letter, the 26 slots cannot overflow.
        int slot = 0;
        while (slot < o->drive_count && o->drives[slot].letter != letter) slot++;
        if (slot == o->drive_count) o->drive_count++;
        o->drives[slot] = HostDrive{letter, value + 2};
        break;
    }
    case OPT_COM1:
    case OPT_COM2:
    case OPT_COM3:
    case OPT_COM4:
        if (!*value) return fail(err, n, "%s wants a device path", def.name);
        // Relies on the four OPT_COM ids being consecutive: OPT_COM3 - OPT_COM1 gives index 2.
        o->com[def.id - OPT_COM1] = value;
        break;
    }
    return HOST_OPTIONS_OK;
}

} // namespace

void host_options_defaults(HostOptions *o) {
    *o = HostOptions{};
    o->scale = 2;
}

int host_options_parse(int *argc, char **argv, HostOptions *o, char *err, std::size_t err_size) {
    if (err_size) err[0] = '\0';
    // Kept words are packed down to index out, which never passes i, so a write cannot overwrite a
    // word that is still to be read. argv[0] stays in place.
    int out = 1;
    bool host_done = false;
    for (int i = 1; i < *argc; i++) {
        char *arg = argv[i];
        if (host_done || std::strncmp(arg, "--", 2) != 0) {
            argv[out++] = arg;
            continue;
        }
        if (arg[2] == '\0') {
            host_done = true;
            continue;
        }
        const char *eq = std::strchr(arg, '=');
        // For "--scale=3" the length is 7, so only "--scale" is compared. Requiring equal lengths
        // also rules out abbreviations such as "--sc".
        const std::size_t name_len = eq ? static_cast<std::size_t>(eq - arg) : std::strlen(arg);
        const OptionDef *def = nullptr;
        for (const OptionDef &d : option_table)
            if (std::strlen(d.name) == name_len && std::strncmp(d.name, arg, name_len) == 0) def = &d;
        if (!def) return fail(err, err_size, "unknown host option \"%s\" (rvl --help lists them)", arg);
        const char *value = nullptr;
        if (def->takes_value) {
            if (eq)
                value = eq + 1;
            else if (i + 1 < *argc)
                value = argv[++i];
            else
                return fail(err, err_size, "%s wants a value", def->name);
        } else if (eq) {
            return fail(err, err_size, "%s takes no value", def->name);
        }
        if (apply(o, *def, value, err, err_size) != HOST_OPTIONS_OK) return HOST_OPTIONS_BAD;
    }
    *argc = out;
    // Keeps the shortened argv null-terminated, as a program expects. An early error return leaves
    // *argc at its old value, although words may already have moved.
    argv[out] = nullptr;
    // Checked after the loop so that --script and --headless may come in either order.
    if (o->script && !o->headless) return fail(err, err_size, "%s", "--script runs only with --headless");
    return HOST_OPTIONS_OK;
}

const char *host_options_usage() { return usage_text; }
