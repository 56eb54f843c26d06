// Shared set-up of the fuzz targets: a scratch host directory mounted as C:,
// the input written there as a file, and a check that a run leaves nothing
// allocated.
#pragma once
#include "data/dataset.h"
#include "platform/dos.h"
#include "platform/mem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

inline const std::string &scratch() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/rvl_fuzz_XXXXXX";
        const char *made = mkdtemp(tmpl);
        if (!made) std::abort();
        dos_reset();
        if (dos_mount('C', made) != 0) std::abort();
        return std::string(made);
    }();
    return dir;
}

inline void put_file(const char *name, const uint8_t *data, std::size_t size) {
    std::string path = scratch() + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline void set_spec(DataSet *ds, const char *name, const char *ext, int16_t kind) {
    ds->spec = FileSpec{};
    std::snprintf(ds->spec.dir, sizeof ds->spec.dir, "C:\\");
    std::snprintf(ds->spec.name, sizeof ds->spec.name, "%s", name);
    std::snprintf(ds->spec.ext, sizeof ds->spec.ext, "%s", ext);
    ds->spec.kind = kind;
}

// A run that leaves blocks behind is a fault.
inline void expect_no_leak(std::size_t live_before) {
    if (mem_live_blocks() != live_before) {
        std::fprintf(stderr, "fuzz: %zu blocks left allocated\n", mem_live_blocks() - live_before);
        std::abort();
    }
}

} // namespace fuzz
