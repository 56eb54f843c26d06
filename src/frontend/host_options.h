// host_options - the options of the host front end.
//
// Host options begin with "--" and are taken out of the command line before
// the program sees it, so the program's own argument ("-DEBUG", or the
// no-mouse character) arrives as it would on the PC. A value follows its
// option as the next word or after "=" ("--scale 3", "--scale=3"). A lone
// "--" ends the host options; everything after it goes to the program.
#pragma once
#include <cstddef>

inline constexpr int HOST_MAX_DRIVES = 26;

struct HostDrive {
    char letter;          // 'A'..'Z'
    const char *host_dir; // host directory; "" = a floppy drive with nothing in it
};

struct HostOptions {
    bool help;                // --help
    bool headless;            // --headless
    bool no_sound;            // --no-sound
    const char *script;       // --script FILE, or nullptr
    const char *shot_at_exit; // --shot-at-exit FILE.png, or nullptr
    const char *resources;    // --resources DIR, or nullptr
    int scale;                // --scale N, 1..16 (default 2)
    long memory_mib;          // --memory MiB, 0 = default budget
    const char *com[4];       // --com1..--com4 host device paths, or nullptr
    HostDrive drives[HOST_MAX_DRIVES];
    int drive_count;
};

enum HostOptionsResult : int {
    HOST_OPTIONS_OK = 0,
    HOST_OPTIONS_BAD = -1, // unknown option or bad value; the message says which
};

// Sets every option to its default.
void host_options_defaults(HostOptions *o);
// Takes the host options out of argv (in place: argv keeps argv[0] and the
// program's own arguments, *argc their count). Values point into argv's strings.
// Returns HOST_OPTIONS_OK, or HOST_OPTIONS_BAD with a one-line message in err.
int host_options_parse(int *argc, char **argv, HostOptions *o, char *err, std::size_t err_size);
// The --help text (one option a line).
const char *host_options_usage();
