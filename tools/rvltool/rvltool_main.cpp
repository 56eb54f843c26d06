// rvltool - program entry, command table, help, and the mapping of host paths
// onto DOS drives.
#include "rvltool.h"

#include "data/data_config.h"
#include "data/native.h"
#include "platform/dos.h"
#include "platform/mem.h"
#include "shell/config.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::span<const RvlToolCommand> tables[RVLTOOL_MAX_TABLES];
int table_count = 0;

struct Mount {
    std::string host_dir;
    char letter;
};
std::vector<Mount> mounts;

int run_help(int, char **);

const RvlToolCommand core_rows[] = {
    {"help", run_help, "help", "this text", ""},
};
const RvlToolRegistration core_registration(core_rows);

void print_help(FILE *out) {
    std::fprintf(out, "usage: rvltool [--memory MIB] COMMAND ARGUMENTS\n\ncommands:\n");
    for (int t = 0; t < table_count; ++t)
        for (const RvlToolCommand &c : tables[t]) std::fprintf(out, "  %-12s %s\n", c.name, c.summary);
    std::fprintf(out, "\n\"rvltool COMMAND --help\" explains the arguments of COMMAND and every option\n"
                      "with its default.\n");
    std::fprintf(out, "\nFiles are host paths. The directory of each file named is mounted as a DOS\n"
                      "drive of its own (D:, E:, ...), and the file is reached by its DOS name: an\n"
                      "existing file by its 8.3 name or the alias of a longer one; a file to be\n"
                      "written must have an 8.3 name (at most 8 characters, a full stop, at most 3).\n"
                      "Import parameters come from rvl.cfg in the current directory when present\n"
                      "(IMPORTPARAM), else the built-in defaults (signed, no header bytes, no row\n"
                      "length, no sample limit); the options override them. As in the program, a\n"
                      "native file whose base name equals the raw name of its data (the name of the\n"
                      "file it was imported from) is marked read-only. \"rvltool --memory MIB\n"
                      "COMMAND ...\" sets the memory budget in MiB (default 64), as the program's\n"
                      "option does. Errors go to standard error; the status is 0 on success, 1 when\n"
                      "an operation failed, 2 for a bad command line.\n");
}

// Prints "usage: rvltool USAGE", wrapped before 80 columns between its
// arguments (a bracketed option stays on one line).
void print_usage(FILE *out, const char *usage) {
    constexpr int WIDTH = 79, INDENT = 8;
    int col = std::fprintf(out, "usage: rvltool");
    int depth = 0;
    std::string word;
    auto flush_word = [&](bool last) {
        if (word.empty()) return;
        if (col + 1 + static_cast<int>(word.size()) > WIDTH) col = std::fprintf(out, "\n%*s", INDENT, "") - 1;
        col += std::fprintf(out, " %s", word.c_str());
        word.clear();
        if (last) std::fputc('\n', out);
    };
    for (const char *p = usage;; ++p) {
        if (*p == '[') ++depth;
        if (*p == ']') --depth;
        if (*p == 0 || (*p == ' ' && depth == 0)) {
            flush_word(*p == 0);
            if (*p == 0) break;
            continue;
        }
        word += *p;
    }
}

void print_command_help(const RvlToolCommand &c) {
    print_usage(stdout, c.usage);
    std::printf("\n%s.\n", c.summary);
    if (c.options && *c.options) std::printf("\n%s", c.options);
}

int run_help(int, char **) {
    print_help(stdout);
    return RVLTOOL_OK;
}

const RvlToolCommand *find_command(const char *name) {
    for (int t = 0; t < table_count; ++t)
        for (const RvlToolCommand &c : tables[t])
            if (std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

char mount_dir(const std::string &host_dir) {
    for (const Mount &m : mounts)
        if (m.host_dir == host_dir) return m.letter;
    char letter = static_cast<char>('D' + mounts.size());
    if (letter > 'Z' || dos_mount(letter, host_dir.c_str()) != 0) return 0;
    mounts.push_back({host_dir, letter});
    return letter;
}

bool valid_83_part(const std::string &s, std::size_t max) {
    if (s.empty() || s.size() > max) return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-$~!#%&@^(){}'`", c))) return false;
    return true;
}

} // namespace

RvlToolRegistration::RvlToolRegistration(std::span<const RvlToolCommand> rows) {
    if (table_count < RVLTOOL_MAX_TABLES) tables[table_count++] = rows;
}

int rvltool_error(int status, const char *fmt, ...) {
    std::fprintf(stderr, "rvltool: ");
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    return status;
}

bool rvltool_parse_long(const char *text, long lo, long hi, long *out) {
    if (!text || !*text) return false;
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

int rvltool_spec_for(const char *host_path, bool must_exist, int16_t kind, FileSpec *spec) {
    std::error_code ec;
    fs::path p = fs::absolute(host_path, ec);
    if (ec) return rvltool_error(-1, "%s: %s", host_path, ec.message().c_str());
    p = p.lexically_normal();
    // A file named through a link is reached where it lies: the drive is
    // its own directory, which no link of the named one leads out of.
    if (fs::is_symlink(p, ec)) {
        p = fs::canonical(p, ec);
        if (ec) return rvltool_error(-1, "%s: %s", host_path, ec.message().c_str());
    }
    if (must_exist && !fs::is_regular_file(p, ec)) return rvltool_error(-1, "%s: no such file", host_path);
    fs::path dir = p.parent_path();
    if (!fs::is_directory(dir, ec)) return rvltool_error(-1, "%s: no such directory", dir.string().c_str());
    char letter = mount_dir(fs::canonical(dir, ec).string());
    if (!letter) return rvltool_error(-1, "%s: no drive letter left to mount its directory", host_path);
    std::memset(spec, 0, sizeof *spec);
    std::snprintf(spec->dir, sizeof spec->dir, "%c:\\", letter);
    spec->kind = kind;
    std::string name = p.filename().string();
    if (must_exist) {
        // The DOS name of the file: itself when it is an 8.3 name, else its alias.
        // A file with an 8.3 name is usually found under it at once; only
        // when that name leads elsewhere (another file differing in case
        // holds it) is the directory listed.
        std::size_t at = name.rfind('.');
        const bool short_name = valid_83_part(at == std::string::npos ? name : name.substr(0, at), 8) &&
                                (at == std::string::npos || valid_83_part(name.substr(at + 1), 3));
        char direct[4096];
        bool found = short_name && dos_host_path((std::string(spec->dir) + name).c_str(), direct, sizeof direct) == 0 &&
                     fs::equivalent(direct, p, ec);
        if (found) // in upper case, as the listing shows it
            for (char &ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::string pattern = std::string(spec->dir) + "*.*";
        DosFind f{};
        for (int rc = found ? -1 : dos_find_first(pattern.c_str(), 0, &f); rc == 0; rc = dos_find_next(&f)) {
            char host[4096];
            std::string dos = std::string(spec->dir) + f.entry.name;
            if (dos_host_path(dos.c_str(), host, sizeof host) == 0 && fs::equivalent(host, p, ec)) {
                name = f.entry.name;
                found = true;
                break;
            }
        }
        dos_find_close(&f);
        if (!found) return rvltool_error(-1, "%s: not reachable through the DOS layer", host_path);
    }
    std::size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (!valid_83_part(base, 8) || (!ext.empty() && !valid_83_part(ext, 3)))
        return rvltool_error(-1, "%s: a file to be written needs an 8.3 name", host_path);
    std::snprintf(spec->name, sizeof spec->name, "%s", base.c_str());
    std::snprintf(spec->ext, sizeof spec->ext, "%s", ext.c_str());
    return 0;
}

DataContext *rvltool_context(ImportParams **import) {
    static DataContext ctx;
    static ImportParams params;
    static bool ready = false;
    if (!ready) {
        config_set_defaults();
        uint8_t attr;
        if (dos_get_attr(CONFIG_FILE_NAME, &attr) == 0) config_read(CONFIG_FILE_NAME);
        data_context_from_config(&ctx, &params);
        ready = true;
    }
    if (import) *import = &params;
    return &ctx;
}

DataSet *rvltool_open(const char *host_path, int16_t kind) {
    FileSpec spec;
    if (rvltool_spec_for(host_path, true, kind, &spec) != 0) return nullptr;
    DataSet *ds = dataset_alloc(rvltool_context(nullptr));
    if (!ds) {
        rvltool_error(0, "out of memory");
        return nullptr;
    }
    ds->spec = spec;
    const long refused = mem_refused_count();
    int opened = dataset_open_native(ds);
    char budget[32];
    mem_budget_text(budget, sizeof budget);
    if (opened == DATASET_SHORT)
        rvltool_error(0, "%s: memory ran out (the budget is %s); only the first rows were imported", host_path, budget);
    else if (opened != DATASET_OK) {
        dataset_close(ds);
        if (mem_refused_count() != refused)
            rvltool_error(0, "%s: memory ran out reading it (the budget is %s)", host_path, budget);
        else
            rvltool_error(
                0, kind == FILE_KIND_NATIVE ? "%s: not a readable native file" : "%s: no values could be imported",
                host_path);
        return nullptr;
    }
    return ds;
}

int rvltool_write_error(const char *host_path, long refused_before) {
    if (mem_refused_count() == refused_before)
        return rvltool_error(RVLTOOL_FAILED, "%s: could not be written (read-only, or the disk refused it)", host_path);
    char budget[32];
    mem_budget_text(budget, sizeof budget);
    return rvltool_error(RVLTOOL_FAILED, "%s: memory ran out writing it (the budget is %s)", host_path, budget);
}

// The threads of a run that wait for work sleep at once instead of spinning
// a while: on a machine others use, spinning threads take processors from
// the thread that inserts the results, and from other programs. The OpenMP
// runtime reads its wait policy only when it is loaded, so a run started
// without one in the environment starts itself again with it (a choice in
// the environment is kept; when the restart fails the run goes on as it is).
static void wait_passively(char **argv) {
    if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
    // A run given one thread for its analysis has no team waiting between
    // batches (a text file imported on the way has its team for the import).
    for (char **a = argv; *a && a[1]; ++a)
        if ((std::strcmp(*a, "-j") == 0 || std::strcmp(*a, "--jobs") == 0) && std::strcmp(a[1], "1") == 0) return;
    if (::setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    ::unsetenv("OMP_WAIT_POLICY");
}

int main(int argc, char **argv) {
    wait_passively(argv);
    dos_reset();
    if (argc < 2) {
        print_help(stderr);
        return RVLTOOL_USAGE;
    }
    if (std::strcmp(argv[1], "--memory") == 0) {
        long mib = 0;
        if (argc < 3 || !rvltool_parse_long(argv[2], 1, 1L << 20, &mib))
            return rvltool_error(RVLTOOL_USAGE, "--memory wants a size in MiB");
        mem_set_budget(static_cast<std::size_t>(mib) << 20);
        argc -= 2;
        argv += 2;
        if (argc < 2) {
            print_help(stderr);
            return RVLTOOL_USAGE;
        }
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) return run_help(0, nullptr);
    const RvlToolCommand *c = find_command(argv[1]);
    if (!c) {
        rvltool_error(0, "unknown command \"%s\"", argv[1]);
        print_help(stderr);
        return RVLTOOL_USAGE;
    }
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            print_command_help(*c);
            return RVLTOOL_OK;
        }
    int status = c->run(argc - 2, argv + 2);
    dos_reset();
    return status;
}
