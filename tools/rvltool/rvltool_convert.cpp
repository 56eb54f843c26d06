// rvltool import and export: the program's own number-file import, native
// save, number-file exports and the counts worksheet.
#include "rvltool.h"

#include "data/native.h"
#include "data/numfile.h"
#include "platform/mem.h"

#include <cstring>

namespace {

// Pairs a --kind word with its FILE_KIND_ constant. Both commands look names up here through
// kind_of, so a new row is accepted by import as well as export unless kind_of shuts it out, as it
// does for the worksheet.
struct KindName {
    const char *name;
    int16_t kind;
};
constexpr KindName kinds[] = {
    {"text", FILE_KIND_TEXT},     // decimal values separated by white space
    {"byte", FILE_KIND_BYTE},     // one byte per value
    {"word", FILE_KIND_WORD},     // two bytes per value, little-endian
    {"wks", FILE_KIND_WORKSHEET}, // counts worksheet, export only
};

// Matches the name exactly, case included. With allow_sheet false, "wks" finds its row but still
// ends in false. On false *kind is left as it was, so the caller's default survives a failed
// lookup.
bool kind_of(const char *name, bool allow_sheet, int16_t *kind) {
    for (const KindName &k : kinds)
        if (std::strcmp(k.name, name) == 0 && (allow_sheet || k.kind != FILE_KIND_WORKSHEET)) {
            *kind = k.kind;
            return true;
        }
    return false;
}

int run_import(int argc, char **argv) {
    const char *in = nullptr, *out = nullptr;
    int16_t kind = FILE_KIND_TEXT;
    ImportParams *params = nullptr;
    // The context hands back the parameter block that the options below write into. An option
    // replaces one field and the others keep what they held, so the call has to come before the
    // parsing loop.
    DataContext *ctx = rvltool_context(&params);
    for (int i = 0; i < argc; ++i) {
        const char *a = argv[i];
        // The value is null when the option is the last argument, and the check further down turns
        // that into a usage error.
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        // Anything without two leading dashes is a file name, so "-5" counts as one. The first
        // test also stops a[1] from being read when the argument is empty.
        if (a[0] != '-' || a[1] != '-') {
            if (!in)
                in = a;
            else if (!out)
                out = a;
            else
                return rvltool_error(RVLTOOL_USAGE, "import: unexpected argument \"%s\"", a);
            continue;
        }
        if (!v) return rvltool_error(RVLTOOL_USAGE, "import: %s needs a value", a);
        // Steps over the value before it is looked at. This lets a value begin with a dash: in
        // "--row-length -1" the "-1" is never taken for a name or an option.
        ++i;
        if (std::strcmp(a, "--kind") == 0) {
            if (!kind_of(v, false, &kind)) return rvltool_error(RVLTOOL_USAGE, "import: --kind is text, byte or word");
        } else if (std::strcmp(a, "--signed") == 0) {
            // Checks the length alone. The line below turns y or Y into 1 and another single
            // character into 0.
            if (std::strlen(v) != 1) return rvltool_error(RVLTOOL_USAGE, "import: --signed is Y or N");
            params->is_signed = (v[0] == 'Y' || v[0] == 'y') ? 1 : 0; // as the import form reads it
        } else if (std::strcmp(a, "--header-bytes") == 0) {
            if (!rvltool_parse_long(v, 0, 65535, &n))
                return rvltool_error(RVLTOOL_USAGE, "import: --header-bytes is 0 to 65535");
            // The field is 32 bits wide because the upper limit, 65535, does not fit in a signed
            // 16-bit integer.
            params->header_bytes = static_cast<int32_t>(n);
        } else if (std::strcmp(a, "--row-length") == 0) {
            // The error message and the help text spell the limit out as 4096, so they must change
            // along with NUMFILE_MAX_ROW.
            if (!rvltool_parse_long(v, -1, NUMFILE_MAX_ROW, &n))
                return rvltool_error(RVLTOOL_USAGE, "import: --row-length is -1 to 4096");
            params->row_length = static_cast<int16_t>(n);
        } else if (std::strcmp(a, "--sample-limit") == 0) {
            if (!rvltool_parse_long(v, -1, 16384, &n))
                return rvltool_error(RVLTOOL_USAGE, "import: --sample-limit is -1 to 16384");
            params->sample_limit = static_cast<int16_t>(n);
        } else {
            return rvltool_error(RVLTOOL_USAGE, "import: unknown option %s", a);
        }
    }
    if (!in || !out) return rvltool_error(RVLTOOL_USAGE, "usage: rvltool import IN OUT.rvl [options]");
    FileSpec target;
    // Resolves the output name before the input is opened, so an unusable OUT ends the command
    // before anything is read.
    if (rvltool_spec_for(out, false, FILE_KIND_NATIVE, &target) != 0) return RVLTOOL_FAILED;
    (void)ctx;
    // The call passes no import parameters, so the options must already be in params by now.
    DataSet *ds = rvltool_open(in, kind);
    if (!ds) return RVLTOOL_FAILED;
    // The save is given just the data set, so its spec must name OUT by then instead of the input
    // it was opened from.
    ds->spec = target;
    dataset_stamp_parent(ds);
    // Taken right before the save, so that after a failure rvltool_write_error has the earlier
    // count of refused memory requests to go by.
    const long refused = mem_refused_count();
    int rc = dataset_save_native(ds);
    // The data set is closed on success and failure alike, which is why rc is kept and tested
    // afterwards.
    dataset_close(ds);
    if (rc != DATASET_OK) return rvltool_write_error(out, refused);
    return RVLTOOL_OK;
}

int run_export(int argc, char **argv) {
    const char *in = nullptr, *out = nullptr;
    int16_t kind = FILE_KIND_TEXT;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kind") == 0) {
            // The bounds test comes first so that a trailing "--kind" gives the usage error
            // instead of a read past the arguments. Passing true lets "wks" through.
            if (i + 1 >= argc || !kind_of(argv[i + 1], true, &kind))
                return rvltool_error(RVLTOOL_USAGE, "export: --kind is text, byte, word or wks");
            ++i;
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return rvltool_error(RVLTOOL_USAGE, "export: unknown option %s", argv[i]);
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            return rvltool_error(RVLTOOL_USAGE, "export: unexpected argument \"%s\"", argv[i]);
        }
    }
    if (!in || !out)
        return rvltool_error(RVLTOOL_USAGE, "usage: rvltool export IN.rvl OUT [--kind text|byte|word|wks]");
    FileSpec target;
    // The spec depends on the kind, and --kind may follow the file names, so it can be built only
    // after the whole argument list has been read.
    if (rvltool_spec_for(out, false, kind, &target) != 0) return RVLTOOL_FAILED;
    DataSet *ds = rvltool_open(in, FILE_KIND_NATIVE);
    if (!ds) return RVLTOOL_FAILED;
    ds->spec = target;
    const long refused = mem_refused_count();
    // Both writers take their target from ds->spec, and their results are read against the same
    // NUMFILE codes below.
    int rc = kind == FILE_KIND_WORKSHEET ? counts_sheet_write(ds) : number_file_write(ds);
    dataset_close(ds);
    // Too many traces is a limit of the worksheet and not a failed write, so it gets its own
    // message. Rows count from 0, hence the last one is WKS_MAX_TRACES - 1.
    if (rc == NUMFILE_ERR_WIDE)
        return rvltool_error(RVLTOOL_FAILED, "%s: a worksheet holds at most %d traces (rows 0 to %d); nothing written",
                             out, WKS_MAX_TRACES, WKS_MAX_TRACES - 1);
    if (rc != NUMFILE_OK) return rvltool_write_error(out, refused);
    return RVLTOOL_OK;
}

// Name, handler, usage line, summary and option help, in that order. Ranges and defaults in the
// help are plain text and must be kept in step with the checks in the handlers.
const RvlToolCommand convert_rows[] = {
    {"import", run_import,
     "import IN OUT.rvl [--kind text|byte|word] [--signed Y|N] [--header-bytes N] [--row-length N] [--sample-limit N]",
     "number file to a native file",
     "  IN                  the number file read\n"
     "  OUT.rvl             the native file written (an 8.3 name)\n"
     "  --kind K            text (decimal values between blanks, the default),\n"
     "                      byte (one byte a value) or word (two bytes a value,\n"
     "                      low byte first)\n"
     "Defaults of the options below: IMPORTPARAM of rvl.cfg in the current directory,\n"
     "else the built-in ones given.\n"
     "  --signed Y|N        byte and word values are signed (default Y)\n"
     "  --header-bytes N    bytes skipped at the start of IN, 0 to 65535 (default 0)\n"
     "  --row-length N      values a row, -1 to 4096; -1: no row length (default -1)\n"
     "  --sample-limit N    most values read, -1 to 16384; -1: no limit (default -1)\n"},
    {"export", run_export, "export IN.rvl OUT [--kind text|byte|word|wks]",
     "native file to a number file or the counts worksheet",
     "  IN.rvl              the native file read\n"
     "  OUT                 the file written (an 8.3 name)\n"
     "  --kind K            text (the default), byte, word, or wks (the counts\n"
     "                      worksheet)\n"},
};
// Constructed during static initialisation, which is how the handlers become known without being
// named elsewhere. It must stay below the table it takes.
const RvlToolRegistration convert_registration(convert_rows);

} // namespace
