// rvltool - the command-line companion: dumps native files and runs the
// program's own imports, exports and saves without a screen.
//
// Commands are rows of a table (name, handler, usage, summary). A source file
// of this folder adds its own rows with one registration object:
//
//     static const RvlToolCommand analysis_rows[] = {
//         {"analyse", run_analyse, "analyse IN.rvl OUT.rvl [--filter N]", "packet analysis of every trace",
//          "  --filter N   the filter (default C6)\n"},
//     };
//     static const RvlToolRegistration analysis_registration(analysis_rows);
//
// The folder's CMakeLists.txt takes every *.cpp, so a new file needs no other
// change. Handlers get the arguments after the command name and return the
// exit status (0 success; errors are printed to standard error first).
#pragma once
#include "data/dataset.h"

#include <span>
#include <string>

struct RvlToolCommand {
    const char *name;
    int (*run)(int argc, char **argv);
    const char *usage;   // arguments after "rvltool"
    const char *summary; // one line for the help
    const char *options; // "rvltool NAME --help": every argument and option with its default, lines of at most 80
};

// Adds rows to the command table; used as a static object in the file that
// defines them. At most RVLTOOL_MAX_TABLES tables.
struct RvlToolRegistration {
    explicit RvlToolRegistration(std::span<const RvlToolCommand> rows);
};
inline constexpr int RVLTOOL_MAX_TABLES = 8;

// Exit statuses.
inline constexpr int RVLTOOL_OK = 0;
inline constexpr int RVLTOOL_FAILED = 1; // the operation failed (message printed)
inline constexpr int RVLTOOL_USAGE = 2;  // bad command line (message printed)

// Prints "rvltool: " and the message to standard error; returns status.
int rvltool_error(int status, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Host paths and the DOS layer: the directory of every file named on the
// command line is mounted as a drive of its own (D:, E:, ...), so any host path
// works. An existing file is reached by its DOS name (its 8.3 name, or the
// alias of a longer one); a file to be written must have an 8.3 name.
// Fills spec (dir "X:\", name, ext, kind) for host_path. 0, or -1 with a
// message printed.
int rvltool_spec_for(const char *host_path, bool must_exist, int16_t kind, FileSpec *spec);

// The context of the program's settings: "rvl.cfg" of the current directory
// when present, else the built-in defaults. Import parameters can then be
// overridden by the caller.
DataContext *rvltool_context(ImportParams **import);

// Opens a native file (kind 0) or imports a number file into a new data set.
// nullptr with a message printed.
DataSet *rvltool_open(const char *host_path, int16_t kind);

// Reports a file that could not be written: that memory ran out, with the
// budget, when allocations were refused since the allocator's refusal count
// (mem_refused_count) stood at refused_before; else that the disk refused it.
// Returns RVLTOOL_FAILED.
int rvltool_write_error(const char *host_path, long refused_before);

// Strict integer parsing of a command-line value: true when all of text is a
// decimal number within [lo, hi].
bool rvltool_parse_long(const char *text, long lo, long hi, long *out);
