// Fuzz target: the number-file import. The first bytes choose the kind and
// the import parameters, the rest is the file; what imports is exported again
// as text and read back.
#include "fuzz_common.h"

#include "data/native.h"
#include "data/numfile.h"
#include "data/trace_code.h"
#include "platform/le.h"

#include <vector>

namespace {

// Every block of the tree of a fresh import of IN.DAT, with the entries'
// types and links; empty when nothing imports.
std::vector<uint8_t> imported_tree(const DataContext *ctx, int16_t kind) {
    std::vector<uint8_t> out;
    DataSet *ds = dataset_alloc(ctx);
    if (!ds) return out;
    fuzz::set_spec(ds, "IN", "DAT", kind);
    if (dataset_open_native(ds) == DATASET_OK || ds->directory.entries) {
        for (int i = 0; i < ds->directory.count; ++i) {
            const NodeEntry &e = ds->directory.entries[i];
            const int16_t links[3] = {e.parent, e.next, e.child};
            out.push_back(e.type);
            for (int16_t l : links) out.insert(out.end(), {static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8)});
            if (e.block) out.insert(out.end(), e.block, e.block + e.size);
        }
    }
    dataset_close(ds);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size < 4) return 0;
    fuzz::scratch();
    std::size_t live = mem_live_blocks();
    static constexpr int16_t kinds[3] = {FILE_KIND_TEXT, FILE_KIND_BYTE, FILE_KIND_WORD};
    ImportParams params{static_cast<int16_t>(data[0] & 1), static_cast<int32_t>(data[1] & 0x0F),
                        static_cast<int16_t>(static_cast<int8_t>(data[2])),
                        static_cast<int16_t>(static_cast<int8_t>(data[3]) * 3)};
    int16_t kind = kinds[(data[0] >> 1) % 3];
    DataContext ctx = *data_context_default();
    ctx.import = &params;
    fuzz::put_file("IN.DAT", data + 4, size - 4);
    // Text cut into small windows and converted on three threads imports as
    // the serial reader imports it.
    if (kind == FILE_KIND_TEXT) {
        number_file_split(0, 0, 0);
        const std::vector<uint8_t> serial = imported_tree(&ctx, kind);
        number_file_split(72 + 29 * (data[1] >> 4), 3, 0);
        const std::vector<uint8_t> threaded = imported_tree(&ctx, kind);
        number_file_split(-1, 0, 0);
        if (threaded != serial) std::abort();
    }
    DataSet *ds = dataset_alloc(&ctx);
    if (!ds) return 0;
    fuzz::set_spec(ds, "IN", "DAT", kind);
    if (dataset_open_native(ds) == DATASET_OK) {
        fuzz::set_spec(ds, "OUT", "TXT", FILE_KIND_TEXT);
        if (number_file_write(ds) != NUMFILE_OK) std::abort();
        fuzz::set_spec(ds, "OUT", "WKS", FILE_KIND_WORKSHEET);
        if (counts_sheet_write(ds) != NUMFILE_OK) std::abort();
    }
    dataset_close(ds);
    fuzz::expect_no_leak(live);
    return 0;
}
