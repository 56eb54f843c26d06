// rvltool analyse, select and reconstruct: the analysis menu's packet
// analysis, automatic selection and reconstruction over a file, through the
// same code as the program's commands, so that many files can be run in a batch.
#include "rvltool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "analysis/analyse.h"
#include "analysis/filter.h"
#include "analysis/select.h"
#include "analysis/simd.h"
#include "data/native.h"
#include "data/trace_code.h"
#include "platform/le.h"
#include "platform/mem.h"

namespace {

// What the error boxes of the engine say, for standard error.
const char *box_text(int msg) {
    // A code not listed here gives nullptr, which print_box takes as a line without text and
    // passes over.
    switch (msg) {
    case MSG_ANALYSIS_TOO_LONG:
        return "a trace longer than 512 samples cannot be analysed";
    case MSG_ANALYSIS_NO_SCALE:
        return "the trace has no coefficient above zero, or is too short to decompose";
    case MSG_ANALYSIS_NO_MEMORY:
        return "memory ran out";
    case MSG_ANALYSIS_FULL:
        return "the data set holds 32,767 entries, as many as a file can: analyse fewer traces per file";
    case MSG_ANALYSIS_NO_FILTER:
        return "the filter label names no built-in filter";
    default:
        return nullptr;
    }
}

// Takes up to three message codes and prints the first that box_text knows, then stops, so one
// report gives at most one line on standard error. If none is known, nothing is printed.
void print_box(int line1, int line2, int line3) {
    for (int msg : {line1, line2, line3})
        if (const char *text = box_text(msg)) {
            if (msg == MSG_ANALYSIS_NO_MEMORY) {
                char budget[32];
                mem_budget_text(budget, sizeof budget);
                // The status 0 is only handed back by rvltool_error and dropped here; a report has
                // no exit status of its own. The command's status comes from the result of the
                // work in run_on_file.
                rvltool_error(0, "%s (the budget is %s)", text, budget);
            } else {
                rvltool_error(0, "%s", text);
            }
            return;
        }
}

// Options every command takes: the input, the output, the kind of input and
// the range of rows; --simd picks the code path of the analysis loops (the
// results are the same on each).
struct Common {
    // Both stay null until common_option meets a file name; run_on_file refuses to start unless
    // both are set.
    const char *in = nullptr, *out = nullptr;
    int16_t kind = -1;         // -1: native for .rvl/.cap, else a text number file
    long first = 0, last = -1; // rows; last -1 = to the end
};

// Compares what follows the last dot without regard to case, so "A.CAP" and "a.cap" are both
// native. A path without a dot is not.
bool is_native_name(const char *path) {
    const char *dot = std::strrchr(path, '.');
    return dot && (strcasecmp(dot, ".rvl") == 0 || strcasecmp(dot, ".cap") == 0);
}

// Takes argv[*i] (and its value) when it is a common option or a file name.
// 1 taken, 0 not ours, -1 bad (message printed).
int common_option(const char *cmd, int argc, char **argv, int *i, Common *c) {
    const char *a = argv[*i];
    // Null when the option is the last argument, so each branch below must test it before use.
    const char *v = *i + 1 < argc ? argv[*i + 1] : nullptr;
    if (std::strcmp(a, "--traces") == 0) {
        // The -1 is this parser's own answer, not an exit status; the commands turn a negative
        // result into RVLTOOL_USAGE.
        if (!v) return rvltool_error(-1, "%s: --traces needs all or FIRST-LAST", cmd);
        // Steps onto the value; the caller's loop then steps past it. Without this the value would
        // be read again as a file name.
        ++*i;
        if (std::strcmp(v, "all") == 0) {
            // Set explicitly, so that a later "--traces all" undoes an earlier range.
            c->first = 0;
            c->last = -1;
            return 1;
        }
        char first[16], last[16];
        const char *dash = std::strchr(v, '-');
        // Each half may have at most 14 characters, so it fits its 16-byte buffer whole. A longer
        // one is refused here because snprintf would cut it and leave a different number.
        if (!dash || dash - v >= 15 || std::strlen(dash + 1) >= 15)
            return rvltool_error(-1, "%s: --traces is all or FIRST-LAST", cmd);
        // The first half ends at the dash, not at a zero byte, so its length is given as the
        // precision: "12-40" gives "12" here and "40" below.
        std::snprintf(first, sizeof first, "%.*s", static_cast<int>(dash - v), v);
        std::snprintf(last, sizeof last, "%s", dash + 1);
        // The order matters: FIRST is stored before LAST is parsed, because it is the lower bound
        // for LAST. "5-5" is one row, while "5-3" fails since 3 is below 5.
        if (!rvltool_parse_long(first, 0, 32767, &c->first) || !rvltool_parse_long(last, c->first, 32767, &c->last))
            return rvltool_error(-1, "%s: --traces FIRST-LAST needs rows 0 to 32767, FIRST not above LAST", cmd);
        return 1;
    }
    if (std::strcmp(a, "--kind") == 0) {
        if (!v) return rvltool_error(-1, "%s: --kind needs native, text, byte, word or npy", cmd);
        ++*i;
        static constexpr struct {
            const char *name;
            int16_t kind;
        } kinds[] = {{"native", FILE_KIND_NATIVE},
                     {"text", FILE_KIND_TEXT},
                     {"byte", FILE_KIND_BYTE},
                     {"word", FILE_KIND_WORD},
                     {"npy", FILE_KIND_NPY}};
        for (const auto &k : kinds)
            if (std::strcmp(v, k.name) == 0) {
                c->kind = k.kind;
                return 1;
            }
        return rvltool_error(-1, "%s: --kind is native, text, byte, word or npy", cmd);
    }
    if (std::strcmp(a, "--simd") == 0) {
        // A missing value is given the same -1 as an unknown name, so one message serves both.
        const int path = v ? simd_parse(v) : -1;
        if (path < 0) return rvltool_error(-1, "%s: --simd is scalar, avx2 or avx512", cmd);
        ++*i;
        // Takes effect during parsing, hence before run_on_file starts the work. It fails for a
        // path that has a valid name but cannot run on this processor.
        if (simd_force(path) != 0) return rvltool_error(-1, "%s: this processor does not run the %s path", cmd, v);
        return 1;
    }
    // Answering 0 leaves *i alone, so the command can try its own options on the same argument. A
    // lone "-" is not an option and is taken as a file name.
    if (a[0] == '-' && a[1] != 0) return 0; // an option of the command (-j, --filter ...)
    // File names go by position among themselves: the first is the input, the second the output.
    // Options may stand before, between or after them.
    if (!c->in)
        c->in = a;
    else if (!c->out)
        c->out = a;
    else
        return rvltool_error(-1, "%s: unexpected argument \"%s\"", cmd, a);
    return 1;
}

// Takes -j N (or --jobs N) into *jobs. 1 taken, 0 not ours, -1 bad (message printed).
int jobs_option(const char *cmd, int argc, char **argv, int *i, int *jobs) {
    if (std::strcmp(argv[*i], "-j") != 0 && std::strcmp(argv[*i], "--jobs") != 0) return 0;
    long n = 0;
    // The bound is tested first, so argv is not read past its end when -j comes last. *jobs
    // changes only when the number is valid, and otherwise keeps the caller's default.
    if (*i + 1 >= argc || !rvltool_parse_long(argv[*i + 1], 1, 1024, &n))
        return rvltool_error(-1, "%s: -j takes a number of threads, 1 to 1024", cmd);
    *jobs = static_cast<int>(n);
    ++*i;
    return 1;
}

// The node index of the trace at row `row` (the rows as numbered in the file).
int trace_at_row(DataSet *ds, long row) {
    // Walks the chain of trace nodes and compares the row number stored in each block, so
    // dataset_renumber must have run first. The result is a node index, not a row, or -1 when no
    // trace has that row.
    NodeEntry *t = ds->directory.entries;
    for (int i = ds->first_trace; i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE)) {
        const uint8_t *b = dataset_block(ds, i);
        // Fetched again because the loop's step reads through t, and the entries may have moved
        // during dataset_block.
        t = ds->directory.entries;
        if (b && trace_get16(b, TRC_ROW) == row) return i;
    }
    return -1;
}

// A work function's answer when the rows hold nothing it can work on: the
// output is not written.
constexpr int NOTHING_TO_DO = 1;

// Traces among `count` from node `first` that carry a packet list.
int packet_traces(DataSet *ds, int first, int count) {
    // A block that cannot be had still uses up one of the `count` places but is not counted as
    // found, so the walk covers the same rows whatever the blocks hold.
    int found = 0;
    for (int i = first, k = 0; i >= 0 && k < count; ++k) {
        const uint8_t *b = dataset_block(ds, i);
        if (b && (trace_flags(b) & TRACE_PACKETS)) ++found;
        i = node_scan_next(ds->directory.entries, ds->directory.entries[i].next, NODE_TRACE);
    }
    return found;
}

// Opens the input, runs `work` over the chosen rows and saves the output.
// With `park`, the output's replacement is opened before the work, so that
// the work can write its results into it as it goes (dataset_park_open).
template <typename Work> int run_on_file(const char *cmd, const Common &c, Work work, bool park = false) {
    // The arguments and the output name are checked before the input is opened, so a bad target is
    // reported before any long work begins.
    if (!c.in || !c.out) return rvltool_error(RVLTOOL_USAGE, "%s: needs IN and OUT.rvl", cmd);
    FileSpec target;
    if (rvltool_spec_for(c.out, false, FILE_KIND_NATIVE, &target) != 0) return RVLTOOL_FAILED;
    const char *dot = std::strrchr(c.in, '.');
    // An explicit --kind wins over the name. Without it "x.rvl" is native, "x.NPY" is npy, and
    // "x.dat" or a name with no dot is text.
    const int16_t kind = c.kind >= 0                           ? c.kind
                         : is_native_name(c.in)                ? FILE_KIND_NATIVE
                         : dot && strcasecmp(dot, ".npy") == 0 ? FILE_KIND_NPY
                                                               : FILE_KIND_TEXT;
    DataSet *ds = rvltool_open(c.in, kind);
    if (!ds) return RVLTOOL_FAILED;
    // Must come before trace_at_row, which searches by the row numbers stored in the blocks.
    dataset_renumber(ds);
    const long rows = ds->view ? le_get_s16(ds->view + VIEW_ROWS) : 0;
    // With 10 rows, "all" gives last = 9 and a count of 10; "4-6" gives last = 6 and a count of 3.
    const long last = c.last < 0 ? rows - 1 : c.last;
    const int first = trace_at_row(ds, c.first);
    // The range is not clipped: with 10 rows, "4-10" is refused because row 10 does not exist.
    // Past this test first is a valid node and the count is at least 1.
    if (first < 0 || last >= rows) {
        dataset_close(ds);
        return rvltool_error(RVLTOOL_USAGE, "%s: the file has rows 0 to %ld", cmd, rows - 1);
    }
    if (park) {
        // dataset_park_open is given only the data set, so the target stands in its spec during
        // the call. The source is put back afterwards, so the work runs under the input's name.
        const FileSpec source = ds->spec;
        ds->spec = target;
        dataset_park_open(ds); // without it the results stay in memory until the save
        ds->spec = source;
    }
    // print_box is installed only around the work and removed right after it, so the engine's
    // messages reach standard error while the rows are processed.
    analysis_set_report(print_box);
    const int rc = work(ds, first, static_cast<int>(last - c.first + 1));
    analysis_set_report(nullptr);
    if (rc == NOTHING_TO_DO) {
        // Closing without a save is what keeps OUT from being written in this case.
        dataset_close(ds);
        return rvltool_error(RVLTOOL_FAILED, "%s: no trace of the rows chosen carries a packet list; nothing was %s",
                             cmd, "reconstructed (analyse the file first)");
    }
    // Set before the next calls, which get no file name and know the target only through the data
    // set.
    ds->spec = target;
    dataset_stamp_parent(ds);
    // Read just before the save, so that rvltool_write_error blames memory only for refusals
    // during the save, not for ones the work had already met.
    const long refused = mem_refused_count();
    const int saved = dataset_save_native(ds);
    dataset_close(ds);
    // A failed save is reported ahead of a failed trace, since the message below says that the
    // earlier traces are in the output.
    if (saved != DATASET_OK) return rvltool_write_error(c.out, refused);
    if (rc != 0)
        return rvltool_error(RVLTOOL_FAILED, "%s: stopped at a trace that failed; the traces before it are in %s", cmd,
                             c.out);
    return RVLTOOL_OK;
}

// Each argument is offered to common_option first, then to the options here. Settings start from
// the defaults and are overwritten one by one; nothing is opened until the whole line has been
// accepted.
int run_analyse(int argc, char **argv) {
    Common c;
    AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
    int jobs = analysis_jobs_available();
    for (int i = 0; i < argc; ++i) {
        int taken = common_option("analyse", argc, argv, &i, &c);
        if (taken < 0) return RVLTOOL_USAGE;
        if (taken) continue;
        // When --filter or --levels comes last, v is null, both tests fail and the argument ends
        // as an unknown option.
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(argv[i], "--filter") == 0 && v) {
            int found = -1;
            // The position of the label among the built-in filters is what the settings store.
            // Case is ignored, so "c6" finds C6.
            for (int f = 0; f < FILTER_COUNT; ++f)
                if (strcasecmp(v, filter_builtin_label(f)) == 0) found = f;
            if (found < 0)
                return rvltool_error(RVLTOOL_USAGE, "analyse: --filter is one of B18 C6 C12 C18 C24 C30 D2 .. D20 V24");
            settings.filter = static_cast<int16_t>(found);
            ++i;
        } else if ((taken = jobs_option("analyse", argc, argv, &i, &jobs)) != 0) {
            if (taken < 0) return RVLTOOL_USAGE;
        } else if (std::strcmp(argv[i], "--levels") == 0 && v) {
            long n = 0;
            if (!rvltool_parse_long(v, 1, ANALYSIS_MAX_LEVELS, &n))
                return rvltool_error(RVLTOOL_USAGE, "analyse: --levels is 1 to 8");
            settings.levels = static_cast<int16_t>(n);
            ++i;
        } else {
            return rvltool_error(RVLTOOL_USAGE, "analyse: unknown option %s", argv[i]);
        }
    }
    // The final true asks for parking, so that results can go to the output's replacement as they
    // are made; select and reconstruct leave it off. The settings are captured by reference, which
    // holds because run_on_file returns before they go out of scope.
    return run_on_file(
        "analyse", c,
        [&settings, jobs](DataSet *ds, int first, int count) {
            return analysis_run_range(ds, first, count, settings, jobs);
        },
        true);
}

int run_select(int argc, char **argv) {
    Common c;
    AnalysisSettings settings = ANALYSIS_SETTINGS_DEFAULT;
    bool rule_given = false;
    int jobs = analysis_jobs_available();
    for (int i = 0; i < argc; ++i) {
        int taken = common_option("select", argc, argv, &i, &c);
        if (taken == 0) taken = jobs_option("select", argc, argv, &i, &jobs);
        if (taken < 0) return RVLTOOL_USAGE;
        if (taken) continue;
        // Ties each option to its rule and to the settings field for its share, so one loop can
        // parse all three.
        const struct {
            const char *name;
            int16_t rule;
            float *share;
        } rules[] = {
            {"--energy", RULE_ENERGY, &settings.energy_share},
            {"--count", RULE_COUNT, &settings.count_share},
            {"--threshold", RULE_THRESHOLD, &settings.threshold},
        };
        bool known = false;
        for (const auto &r : rules) {
            if (std::strcmp(argv[i], r.name) != 0) continue;
            char *end = nullptr;
            double p = i + 1 < argc ? std::strtod(argv[i + 1], &end) : -1.0;
            // Written as a negated range test so that "nan", which strtod accepts, is refused: it
            // fails both comparisons. "99.5" passes, while "50%" leaves a character unread and an
            // empty value converts nothing.
            if (i + 1 >= argc || end == argv[i + 1] || *end || !(p >= 0.0 && p <= 100.0))
                return rvltool_error(RVLTOOL_USAGE, "select: %s takes a share of 0 to 100 per cent", r.name);
            // Also refuses the same option given twice, as rule_given does not record which one
            // was seen.
            if (rule_given) return rvltool_error(RVLTOOL_USAGE, "select: give one of --energy, --count, --threshold");
            settings.selection_rule = r.rule;
            *r.share = static_cast<float>(p);
            rule_given = known = true;
            ++i;
        }
        if (!known) return rvltool_error(RVLTOOL_USAGE, "select: unknown option %s", argv[i]);
    }
    // Can be tested only after the loop, since the rule may stand anywhere on the line.
    if (!rule_given) return rvltool_error(RVLTOOL_USAGE, "select: give one of --energy P, --count P, --threshold P");
    return run_on_file("select", c, [&settings, jobs](DataSet *ds, int first, int count) {
        return selection_auto(ds, first, count, settings, jobs);
    });
}

int run_reconstruct(int argc, char **argv) {
    Common c;
    // Unlike the program, rvltool reconstructs from every coefficient unless told otherwise.
    uint16_t options = RECONSTRUCT_REPLACE;
    int jobs = analysis_jobs_available();
    for (int i = 0; i < argc; ++i) {
        // common_option and then jobs_option get the argument; only when both answer 0 is it
        // compared with the options of this command.
        int taken = common_option("reconstruct", argc, argv, &i, &c);
        if (taken == 0) taken = jobs_option("reconstruct", argc, argv, &i, &jobs);
        if (taken < 0) return RVLTOOL_USAGE;
        if (taken) continue;
        if (std::strcmp(argv[i], "--kept-only") == 0)
            options |= RECONSTRUCT_KEPT_ONLY;
        else if (std::strcmp(argv[i], "--keep-earlier") == 0)
            options = static_cast<uint16_t>(options & ~RECONSTRUCT_REPLACE);
        else
            return rvltool_error(RVLTOOL_USAGE, "reconstruct: unknown option %s", argv[i]);
    }
    return run_on_file("reconstruct", c, [options, jobs](DataSet *ds, int first, int count) {
        // The count comes first so that rows without any packet list end as NOTHING_TO_DO and
        // leave no output. One trace with a list is enough to go on: 2 of 5 rows still
        // reconstructs.
        return packet_traces(ds, first, count) == 0 ? NOTHING_TO_DO
                                                    : reconstruct_range(ds, first, count, options, jobs);
    });
}

// The arguments every analysis command takes.
// -j, worded for the command (its threads are "analysing" ...).
#define RVLTOOL_JOBS_OPTION(doing)                                                                                     \
    "  -j N                threads " doing " traces side by side, 1 to 1024\n"                                         \
    "                      (default: every processor; the file is the same)\n"

// A macro of string literals, so the compiler joins it with the literals that follow into one
// options text. Each line needs its own newline, the last included, or the command's own options
// would run on from it.
#define RVLTOOL_COMMON_OPTIONS                                                                                         \
    "  IN.rvl              the native file read (a number file with --kind)\n"                                         \
    "  OUT.rvl             the native file written (an 8.3 name)\n"                                                    \
    "  --traces all|F-L    the rows worked on: all (the default) or rows F to L\n"                                     \
    "  --kind K            how IN is read: native, text, byte, word or npy\n"                                          \
    "                      (default: native for .rvl and .cap, npy for .npy,\n"                                        \
    "                      else text)\n"                                                                               \
    "  --simd PATH         code path of the loops: scalar, avx2 or avx512\n"                                           \
    "                      (default: the widest this processor runs)\n"

// Each row's options text is the common part followed by the command's own. A change to an option
// in a run_ function must be repeated here by hand, as the parsers do not read this table.
const RvlToolCommand analysis_rows[] = {
    {"analyse", run_analyse,
     "analyse IN OUT.rvl [--filter LABEL] [--levels N] [-j N] [--traces all|FIRST-LAST] [--kind K] [--simd PATH]",
     "packet analysis: level traces and the best basis of every trace",
     RVLTOOL_COMMON_OPTIONS
     "  --filter LABEL      the filter: B18, C6, C12, C18, C24, C30, D2 to D20 or V24\n"
     "                      (default C6)\n"
     "  --levels N          decomposition levels, 1 to 8 (default 8)\n" RVLTOOL_JOBS_OPTION("analysing")},
    {"select", run_select,
     "select IN.rvl OUT.rvl --energy P | --count P | --threshold P [-j N] [--traces all|FIRST-LAST]",
     "keep coefficients by energy share, count share or threshold",
     RVLTOOL_COMMON_OPTIONS
     "  --energy P          keep P per cent of the energy\n"
     "  --count P           keep P per cent of the coefficients\n"
     "  --threshold P       keep the runs above P per cent of the largest square\n" RVLTOOL_JOBS_OPTION(
         "selecting") "Exactly one of the three is given (there is no default rule); P is 0 to 100.\n"},
    {"reconstruct", run_reconstruct,
     "reconstruct IN.rvl OUT.rvl [--kept-only] [--keep-earlier] [-j N] [--traces all|FIRST-LAST]",
     "reconstruct the traces that carry a packet list",
     RVLTOOL_COMMON_OPTIONS
     "  --kept-only         use only the coefficients of the selected segments\n"
     "                      (default: every coefficient of the packet list)\n"
     "  --keep-earlier      keep the reconstructions made before beside the new\n"
     "                      ones (default: they are replaced)\n" RVLTOOL_JOBS_OPTION(
         "reconstructing") "Rows that carry no packet list (run analyse first) give status 1 and no\n"
                           "OUT file.\n"},
};
// Its constructor runs during static initialisation and hands the rows over as a span, which
// refers to the array without owning it; the array's static storage keeps the rows valid for the
// whole run.
const RvlToolRegistration analysis_registration(analysis_rows);

} // namespace
