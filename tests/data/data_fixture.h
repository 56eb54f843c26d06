// Shared fixture for the data-set tests: a scratch host directory mounted as
// C:, host-side file helpers, and small data sets built in memory.
#pragma once
#include "data/dataset.h"
#include "data/native.h"
#include "data/trace_code.h"
#include "data/trace_ops.h"
#include "platform/dos.h"
#include "platform/le.h"
#include "platform/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace data_test {

namespace fs = std::filesystem;

class DataTest : public ::testing::Test {
protected:
    std::string root; // host directory mounted as C:
    std::size_t live_at_start = 0;

    void SetUp() override {
        char tmpl[] = "/tmp/rvl_data_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        dos_reset();
        ASSERT_EQ(dos_mount('C', root.c_str()), 0);
        mem_fail_at(0);
        dos_fail_write_at(0);
        live_at_start = mem_live_blocks();
    }
    void TearDown() override {
        mem_fail_at(0);
        dos_fail_write_at(0);
        dos_reset();
        for (auto &e : fs::recursive_directory_iterator(root))
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }

    std::string host(const std::string &name) const { return root + "/" + name; }
    void write_host(const std::string &name, const std::vector<uint8_t> &bytes) const {
        std::ofstream f(host(name), std::ios::binary);
        f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write_host_text(const std::string &name, const std::string &text) const {
        std::ofstream f(host(name), std::ios::binary);
        f << text;
    }
    std::vector<uint8_t> read_host(const std::string &name) const {
        std::ifstream f(host(name), std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    bool host_exists(const std::string &name) const { return fs::exists(host(name)); }
    // Every host entry of the directory, hidden ones too, sorted.
    std::vector<std::string> host_names() const {
        std::vector<std::string> names;
        for (auto &e : fs::directory_iterator(root)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

inline void set_spec(DataSet *ds, const char *name, const char *ext, int16_t kind) {
    std::memset(&ds->spec, 0, sizeof ds->spec);
    std::snprintf(ds->spec.dir, sizeof ds->spec.dir, "C:\\");
    std::snprintf(ds->spec.name, sizeof ds->spec.name, "%s", name);
    std::snprintf(ds->spec.ext, sizeof ds->spec.ext, "%s", ext);
    ds->spec.kind = kind;
}

// A data set of traces with the given values (row i holds rows[i]).
inline DataSet *make_dataset(const std::vector<std::vector<int32_t>> &rows, const DataContext *ctx = nullptr) {
    DataSet *ds = nullptr;
    if (dataset_new(&ds, ctx) != DATASET_OK) {
        dataset_close(ds);
        return nullptr;
    }
    for (const auto &r : rows) {
        int t = trace_insert(ds, ds->last_trace, static_cast<int>(r.size()), 1);
        if (t < 0) {
            dataset_close(ds);
            return nullptr;
        }
        trace_write_longs(ds->directory.entries[t].block, r.data(), 0, static_cast<int>(r.size()));
    }
    dataset_renumber(ds);
    return ds;
}

// Values of a trace, loaded through the data set's file when needed.
inline std::vector<int32_t> trace_values(DataSet *ds, int trace) {
    const uint8_t *b = dataset_block(ds, trace);
    std::vector<int32_t> out;
    if (!b) return out;
    for (int k = 0; k < trace_count(b); ++k) out.push_back(trace_value(b, k));
    return out;
}

// Traces in list order.
inline std::vector<int> trace_list(const DataSet *ds) {
    std::vector<int> out;
    const NodeEntry *t = ds->directory.entries;
    for (int i = node_scan_next(t, t[0].child, NODE_TRACE); i >= 0; i = node_scan_next(t, t[i].next, NODE_TRACE))
        out.push_back(i);
    return out;
}

// Opens a native file C:\name.ext into a new data set; nullptr on failure. A
// number file cut short by memory (DATASET_SHORT) opens with what came in.
inline DataSet *open_native(const char *name, const char *ext = "RVL", int16_t kind = FILE_KIND_NATIVE,
                            const DataContext *ctx = nullptr) {
    DataSet *ds = dataset_alloc(ctx);
    if (!ds) return nullptr;
    set_spec(ds, name, ext, kind);
    int rc = dataset_open_native(ds);
    if (rc != DATASET_OK && rc != DATASET_SHORT) {
        dataset_close(ds);
        return nullptr;
    }
    return ds;
}

// A region list of `type` under the root with one item on the row (and
// trace) over samples 0..1. Its node index, or node_create's failure code.
inline int add_region_list(DataSet *ds, uint8_t type, int row, int trace) {
    const int r = node_create(&ds->directory, 0, type, NODE_SIZE_MARK_HEADER + NODE_SIZE_REGION_ITEM);
    if (r < 0) return r;
    uint8_t *b = ds->directory.entries[r].block;
    le_put16(b + NODE_SIZE_MARK_HEADER, static_cast<uint16_t>(row));
    le_put16(b + NODE_SIZE_MARK_HEADER + 2, static_cast<uint16_t>(trace));
    le_put16(b + NODE_SIZE_MARK_HEADER + 6, 1);
    return r;
}

} // namespace data_test
