// Number files in and out, and the counts worksheet (checked byte for byte
// and, when the spreadsheet converter is installed, by a reader not ours).
#include "data_fixture.h"

#include "data/numfile.h"
#include "data/stats.h"

#include <cstdio>
#include <sstream>

using namespace data_test;

namespace {

class NumFile : public DataTest {
protected:
    ImportParams params{1, 0, -1, -1};
    DataContext ctx = *data_context_default();
    void SetUp() override {
        DataTest::SetUp();
        ctx.import = &params;
    }
    DataSet *import(const char *name, int16_t kind) { return open_native(name, "DAT", kind, &ctx); }
    static std::vector<std::vector<int32_t>> rows_of(DataSet *ds) {
        std::vector<std::vector<int32_t>> out;
        for (int t : trace_list(ds)) out.push_back(trace_values(ds, t));
        return out;
    }
};

using Rows = std::vector<std::vector<int32_t>>;

TEST_F(NumFile, TextImportCutsRows) {
    write_host_text("SEVEN.DAT", "1 2 3\n4\t5  6\r\n7\n");
    struct Case {
        int16_t row_length, sample_limit;
        Rows want;
    };
    const Case cases[] = {
        {3, -1, {{1, 2, 3}, {4, 5, 6}, {7}}},
        {-1, -1, {{1, 2, 3, 4, 5, 6, 7}}},
        {3, 5, {{1, 2, 3}, {4, 5, 6}}},
        {0, 2, {{1, 2, 3, 4, 5, 6, 7}}}, // the limit without a row length: rows of the count
    };
    for (const Case &c : cases) {
        params.row_length = c.row_length;
        params.sample_limit = c.sample_limit;
        DataSet *ds = import("SEVEN", FILE_KIND_TEXT);
        ASSERT_NE(ds, nullptr) << c.row_length << " " << c.sample_limit;
        EXPECT_EQ(rows_of(ds), c.want) << c.row_length << " " << c.sample_limit;
        dataset_close(ds);
    }
    params.row_length = 3;
    params.sample_limit = -1;
    DataSet *ds = import("SEVEN", FILE_KIND_TEXT);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(le_get_s16(ds->header + DS_LRX), 3);
    EXPECT_EQ(le_get_s16(ds->header + DS_LRY), 2);
    EXPECT_EQ(le_get_s32(ds->view + VIEW_SCALE_MIN), 1);
    EXPECT_EQ(le_get_s32(ds->view + VIEW_SCALE_MAX), 7);
    EXPECT_EQ(trace_flags(ds->directory.entries[ds->first_trace].block), TRACE_IMPORTED);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ds->origin + ORIGIN_RAW_NAME)), "SEVEN");
    dataset_close(ds);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

TEST_F(NumFile, TextEndsAtTheFirstItemThatIsNoNumber) {
    write_host_text("T.DAT", "-5 70000 12x 9");
    DataSet *ds = import("T", FILE_KIND_TEXT);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(rows_of(ds), (Rows{{-5, 4464, 12}})); // 16-bit values
    dataset_close(ds);
    write_host_text("U.DAT", "-1 -2");
    params.is_signed = 0;
    ds = import("U", FILE_KIND_TEXT);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(rows_of(ds), (Rows{{65535, 65534}}));
    dataset_close(ds);
    write_host_text("E.DAT", "  \n x");
    EXPECT_EQ(import("E", FILE_KIND_TEXT), nullptr);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

// A file without a value is refused whatever the row length and the sample
// limit, and leaves nothing allocated.
TEST_F(NumFile, FilesWithoutValuesAreRefused) {
    const struct {
        const char *name, *bytes;
        int16_t kind;
        int32_t header;
    } files[] = {
        {"BLANK", "  \n", FILE_KIND_TEXT, 0},    {"WORDS", "x 1 2", FILE_KIND_TEXT, 0}, {"NONE", "", FILE_KIND_BYTE, 0},
        {"HEADONLY", "abcd", FILE_KIND_BYTE, 4}, {"HALF", "a", FILE_KIND_WORD, 0},
    };
    for (const auto &f : files) {
        write_host_text(std::string(f.name) + ".DAT", f.bytes);
        params.header_bytes = f.header;
        for (int16_t row_length : {-1, 0, 1, 3, 4096})
            for (int16_t limit : {-1, 2}) {
                params.row_length = row_length;
                params.sample_limit = limit;
                DataSet *ds = import(f.name, f.kind);
                EXPECT_EQ(ds, nullptr) << f.name << " row length " << row_length << " limit " << limit;
                dataset_close(ds);
            }
    }
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

// Each text is read at every place against the reader's blocks: after 0 to
// 70 spaces, and followed by spaces so that it is scanned as a whole block.
// Texts whose values lie far apart are read one value per row (a row keeps
// offsets from its smallest value exact below 8192 only).
TEST_F(NumFile, TextValuesAtEveryPlaceInABlock) {
    struct Case {
        const char *text;
        int16_t is_signed, row_length;
        std::vector<int32_t> want;
    };
    const Case cases[] = {
        {"1 -2 +3\r\n4\t5\v6\f7\n", 1, -1, {1, -2, 3, 4, 5, 6, 7}},
        {"5-3+2", 1, -1, {5, -3, 2}}, // a sign right after a number starts the next one
        {"7 - 5", 1, -1, {7}},        // a sign alone is no number
        {"7 +-3 9", 1, -1, {7}},
        {"1 2x 3", 1, -1, {1, 2}},
        {"8 \x01 9", 1, -1, {8}},
        {"12345678 12345679 +12345680", 1, -1, {24910, 24911, 24912}}, // taken modulo 65536
        {"12345678 87654321 123456789", 1, 1, {24910, 32689, -13035}},
        {"-123456789 99999999999999999999 000000000000000000012", 1, 1, {13035, -1, 12}},
        {"65536 -65537 4294967296", 1, 1, {0, -1, 0}},
        {"-0 +0 -32768 32767 -32769", 1, 1, {0, 0, -32768, 32767, 32767}},
        {"-1 -2 70000", 0, 1, {65535, 65534, 4464}},
    };
    for (const Case &c : cases) {
        params.is_signed = c.is_signed;
        params.row_length = c.row_length;
        for (int lead = 0; lead <= 70; ++lead) {
            write_host_text("P.DAT", std::string(static_cast<std::size_t>(lead), ' ') + c.text + std::string(80, ' '));
            DataSet *ds = import("P", FILE_KIND_TEXT);
            ASSERT_NE(ds, nullptr) << c.text << " after " << lead;
            std::vector<int32_t> got;
            for (const std::vector<int32_t> &row : rows_of(ds)) got.insert(got.end(), row.begin(), row.end());
            EXPECT_EQ(got, c.want) << c.text << " after " << lead;
            EXPECT_EQ(rows_of(ds).size(), c.row_length == 1 ? c.want.size() : 1u) << c.text << " after " << lead;
            dataset_close(ds);
        }
    }
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

// The reader holds 64 KB at a time: numbers, signs and long runs of digits
// around the end of the first read (one value per row, as above).
TEST_F(NumFile, TextValuesAcrossTheReadBuffer) {
    const std::string run(100, '1'); // 111...1 modulo 65536 = 29127
    params.row_length = 1;
    for (int before = 1; before <= 110; ++before) {
        std::string text =
            std::string(65536 - static_cast<std::size_t>(before), ' ') + "-1234567890123 +42 -7 " + run + " 5\r\n";
        write_host_text("B.DAT", text);
        DataSet *ds = import("B", FILE_KIND_TEXT);
        ASSERT_NE(ds, nullptr) << before;
        EXPECT_EQ(rows_of(ds), (Rows{{-1227}, {42}, {-7}, {29127}, {5}})) << before;
        dataset_close(ds);
    }
}

// Rows end inside the reader's blocks and go on from there.
TEST_F(NumFile, TextRowsCutInsideBlocks) {
    std::string text;
    for (int v = 0; v < 300; ++v) text += std::to_string(v % 3 ? v : -v) + (v % 7 ? " " : "\r\n");
    write_host_text("C.DAT", text);
    for (int16_t length : {1, 3, 31, 32, 33, 64, 100, 299}) {
        params.row_length = length;
        params.sample_limit = length == 31 ? 200 : -1;
        Rows want;
        int total = length == 31 ? 7 * 31 : 300; // the limit gives ceiling(200 / 31) rows
        for (int v = 0; v < total; ++v) {
            if (v % length == 0) want.emplace_back();
            want.back().push_back(v % 3 ? v : -v);
        }
        DataSet *ds = import("C", FILE_KIND_TEXT);
        ASSERT_NE(ds, nullptr) << length;
        EXPECT_EQ(rows_of(ds), want) << length;
        dataset_close(ds);
    }
}

// Every block of the tree as bytes, with the entry's type and links.
std::vector<std::vector<uint8_t>> tree_bytes(const DataSet *ds) {
    std::vector<std::vector<uint8_t>> out;
    for (int i = 0; i < ds->directory.count; ++i) {
        const NodeEntry &e = ds->directory.entries[i];
        std::vector<uint8_t> b{e.type, static_cast<uint8_t>(e.parent), static_cast<uint8_t>(e.next),
                               static_cast<uint8_t>(e.child)};
        if (e.block) b.insert(b.end(), e.block, e.block + e.size);
        out.push_back(b);
    }
    return out;
}

// Text converted in chunks on several threads, and with the AVX-512
// instructions or without, gives the tree the serial reader without them
// gives, byte for byte, whatever the chunks cut: rows across chunk
// edges (and chunks smaller than a row), short last rows, blank lines, signs,
// long runs of digits, items that are no number far from the end or near it
// (which send the import back to the serial reader), the last bytes of the
// file (converted from a copy), row lengths, sample limits, header skips and
// memory that runs out.
TEST_F(NumFile, TextOnThreadsEqualsTheSerialImport) {
    std::string many;
    for (int v = 0; v < 700; ++v) many += std::to_string(v % 5 ? v * 37 : -v * 91) + (v % 9 ? " " : "\r\n");
    std::string long_text; // well past the copied end of the file
    for (int v = 0; v < 6000; ++v) long_text += std::to_string(v % 7 ? v * 53 % 70001 : -v) + (v % 13 ? " " : "\n");
    struct Case {
        const char *what;
        std::string text;
        int16_t row_length, sample_limit;
        int32_t header;
    };
    const Case cases[] = {
        {"rows of many", many, 9, -1, 0},
        {"rows across lines", many, 13, -1, 0},
        {"short last row", many, 128, -1, 0},
        {"sample limit", many, 16, 300, 0},
        {"counted row length", many, -1, -1, 0},
        {"header skip", many, 7, -1, 5},
        {"blank lines", "\n\n  1 2\n\n\n3\t\t4\r\n\r\n\n5\n\n\n" + many + "\n\n\n", 4, -1, 0},
        {"signs and wide values", "-1 +2 -0 +0 65535 65536 -32768 -32769 70000 99999999999 -12345678901234567 " + many,
         5, -1, 0},
        {"long runs", std::string(300, '7') + " " + many + " " + std::string(90, '3'), 3, -1, 0},
        {"no end of line", many + "42", 10, -1, 0},
        {"exponent", many + " 1e3 5 6", 10, -1, 0},
        {"decimal point", "1 2 3.5 " + many, 2, -1, 0},
        {"letter in the middle", many.substr(0, 900) + " x " + many, 6, -1, 0},
        {"lone sign", many + " - 5", 6, -1, 0},
        {"sign then sign", many + " +-5", 6, -1, 0},
        {"no number", "   \n\t ", 4, -1, 0},
        {"long text", long_text, 61, -1, 0},
        {"long text, counted row length", long_text, -1, -1, 0},
        {"long text, a letter far from the end", long_text.substr(0, 9000) + " y " + long_text, 50, -1, 0},
        {"long text, a lone sign far from the end", long_text.substr(0, 9000) + " - " + long_text, 50, -1, 0},
        {"long text, a letter past the sample limit", long_text + " z", 100, 2000, 0},
        {"long text ending in a long run", long_text + std::string(6000, '5'), 40, -1, 0},
        {"long text, a long run inside", long_text.substr(0, 5000) + std::string(3000, '8') + " " + long_text, 33, -1,
         0},
        {"long text, header skip inside a number", long_text, 30, -1, 3},
    };
    for (const Case &c : cases) {
        write_host_text("P.DAT", c.text);
        params = ImportParams{1, c.header, c.row_length, c.sample_limit};
        for (int16_t is_signed : {1, 0}) {
            params.is_signed = is_signed;
            number_file_split(0, 0, 0);
            number_file_wide(false);
            DataSet *serial = import("P", FILE_KIND_TEXT);
            const auto want = serial ? tree_bytes(serial) : std::vector<std::vector<uint8_t>>{};
            if (serial) dataset_close(serial);
            for (bool wide : {false, true}) {
                if (number_file_wide(wide) != wide) continue; // a processor without them
                for (long window : {0L, 72L, 97L, 128L, 333L, 1024L, 1L << 20}) {
                    for (int threads : {1, 3, 8}) {
                        if (window == 0 && threads > 1) continue; // the serial reader
                        number_file_split(window, threads, 0);
                        DataSet *ds = import("P", FILE_KIND_TEXT);
                        EXPECT_EQ(ds != nullptr, !want.empty()) << c.what << " window " << window;
                        if (ds) {
                            EXPECT_EQ(tree_bytes(ds), want)
                                << c.what << " window " << window << " threads " << threads << " wide " << wide;
                            dataset_close(ds);
                        }
                    }
                }
            }
        }
    }
    number_file_wide(true);
    number_file_split(-1, 0, 0);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

// Where memory runs out part of the way, the threaded import keeps exactly
// the rows the serial one keeps (its window buffers must not cost a row).
TEST_F(NumFile, TextOnThreadsKeepsTheSerialRowsWhenMemoryRunsOut) {
    std::string text;
    for (int v = 0; v < 20000; ++v) text += std::to_string(v * 7919 % 60000) + (v % 100 == 99 ? "\n" : " ");
    write_host_text("M.DAT", text);
    params = ImportParams{0, 0, 100, -1};
    const std::size_t budget = mem_budget();
    int kept_some = 0;
    for (std::size_t room = 20000; room <= 600000; room += 23456) {
        mem_set_budget(mem_in_use() + room);
        number_file_split(0, 0, 0);
        DataSet *serial = import("M", FILE_KIND_TEXT);
        const auto want = serial ? tree_bytes(serial) : std::vector<std::vector<uint8_t>>{};
        if (serial) dataset_close(serial);
        number_file_split(4096, 4, 0);
        DataSet *ds = import("M", FILE_KIND_TEXT);
        EXPECT_EQ(ds != nullptr, !want.empty()) << room;
        if (ds) {
            EXPECT_EQ(tree_bytes(ds), want) << room;
            kept_some += trace_list(ds).size() < 200;
            dataset_close(ds);
        }
    }
    mem_set_budget(budget);
    number_file_split(-1, 0, 0);
    EXPECT_GT(kept_some, 0) << "some budget keeps only the first rows";
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

// Imported rows are coded straight into their blocks: every offset from 0 to
// 65535 gets the code sample_encode gives, the base is the row's smallest
// value and the minimum position its first place.
TEST_F(NumFile, ImportedRowsTakeTheSampleCode) {
    struct Case {
        int16_t is_signed;
        int32_t start; // values start + j * step, then the low value placed twice
        int step;
    };
    const Case cases[] = {{0, 0, 1}, {0, 65535, -1}, {1, -32768, 16}, {1, 32767, -3}};
    params.row_length = NUMFILE_MAX_ROW;
    for (const Case &c : cases) {
        params.is_signed = c.is_signed;
        int32_t low = c.is_signed ? -32768 : 0;
        std::vector<uint8_t> bytes;
        std::vector<std::vector<int32_t>> rows(16, std::vector<int32_t>(NUMFILE_MAX_ROW));
        for (int r = 0; r < 16; ++r) {
            for (int j = 0; j < NUMFILE_MAX_ROW; ++j) {
                int32_t v = c.start + (r * NUMFILE_MAX_ROW + j) % 65536 * c.step;
                v = c.is_signed ? static_cast<int16_t>(v) : v & 0xFFFF;
                rows[r][j] = v == low ? low + 1 : v;
            }
            rows[r][100 + r] = rows[r][200 + r] = low; // ties: the first counts
            for (int32_t v : rows[r]) {
                bytes.push_back(static_cast<uint8_t>(v));
                bytes.push_back(static_cast<uint8_t>(v >> 8));
            }
        }
        write_host("W.DAT", bytes);
        DataSet *ds = import("W", FILE_KIND_WORD);
        ASSERT_NE(ds, nullptr);
        std::vector<int> traces = trace_list(ds);
        ASSERT_EQ(traces.size(), 16u);
        for (int r = 0; r < 16; ++r) {
            const uint8_t *b = ds->directory.entries[traces[r]].block;
            int32_t base = low;
            EXPECT_EQ(trace_get32(b, TRC_BASE), base) << c.start << " row " << r;
            EXPECT_EQ(trace_get16(b, TRC_MIN_POS), 100 + r) << c.start << " row " << r;
            int wrong = 0;
            for (int j = 0; j < NUMFILE_MAX_ROW; ++j) wrong += trace_code_at(b, j) != sample_encode(rows[r][j] - base);
            EXPECT_EQ(wrong, 0) << c.start << " row " << r;
        }
        dataset_close(ds);
    }
}

TEST_F(NumFile, BinaryImportSignedUnsignedAndHeader) {
    std::vector<uint8_t> bytes(128, 0xAA);
    for (uint8_t b : {0xFF, 0x01, 0x80, 0x7F}) bytes.push_back(b);
    write_host("B.DAT", bytes);
    params.header_bytes = 128;
    DataSet *ds = import("B", FILE_KIND_BYTE);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(rows_of(ds), (Rows{{-1, 1, -128, 127}}));
    dataset_close(ds);
    params.is_signed = 0;
    ds = import("B", FILE_KIND_BYTE);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(rows_of(ds), (Rows{{255, 1, 128, 127}}));
    dataset_close(ds);
    write_host("W.DAT", {0xFF, 0xFF, 0xFE, 0xFF, 0x01});
    params.header_bytes = 0;
    ds = import("W", FILE_KIND_WORD);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(rows_of(ds), (Rows{{65535, 65534}})); // the lone last byte is no value
    dataset_close(ds);
    params.is_signed = 1;
    ds = import("W", FILE_KIND_WORD);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(rows_of(ds), (Rows{{-1, -2}}));
    dataset_close(ds);
    params.header_bytes = 40000; // out of range: nothing skipped
    ds = import("B", FILE_KIND_BYTE);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(rows_of(ds)[0].size(), 132u);
    dataset_close(ds);
}

TEST_F(NumFile, ImportUnderMemoryShortageFreesOrKeepsRows) {
    write_host_text("R.DAT", "1 2 3 4 5 6 7 8 9");
    params.row_length = 3;
    long start = mem_alloc_count();
    DataSet *whole = import("R", FILE_KIND_TEXT);
    ASSERT_NE(whole, nullptr);
    long allocations = mem_alloc_count() - start;
    dataset_close(whole);
    bool partial = false; // some failure point leaves the first rows, opened and usable
    for (long nth = 1; nth <= allocations; ++nth) {
        mem_fail_at(nth);
        DataSet *ds = import("R", FILE_KIND_TEXT);
        mem_fail_at(0);
        if (ds) {
            Rows rows = rows_of(ds);
            ASSERT_GE(rows.size(), 1u) << "nth " << nth;
            EXPECT_EQ(rows[0], (std::vector<int32_t>{1, 2, 3})) << "nth " << nth;
            partial = partial || rows.size() < 3;
            dataset_close(ds);
        }
        EXPECT_EQ(mem_live_blocks(), live_at_start) << "nth " << nth;
    }
    EXPECT_TRUE(partial) << "a shortage after the first row keeps the rows read so far";
}

TEST_F(NumFile, ExportPadsAndClips) {
    DataSet *ds = make_dataset({{300, -2, 7}, {5}});
    ASSERT_NE(ds, nullptr);
    set_spec(ds, "OUT", "TXT", FILE_KIND_TEXT);
    ASSERT_EQ(number_file_write(ds), 0);
    std::vector<uint8_t> text = read_host("OUT.TXT");
    EXPECT_EQ(std::string(text.begin(), text.end()), "300 -2 7 5 0 0 ");
    set_spec(ds, "OUT", "BIN", FILE_KIND_BYTE);
    ASSERT_EQ(number_file_write(ds), 0);
    EXPECT_EQ(read_host("OUT.BIN"), (std::vector<uint8_t>{255, 0xFE, 7, 5, 0, 0}));
    set_spec(ds, "OUT", "WRD", FILE_KIND_WORD);
    ASSERT_EQ(number_file_write(ds), 0);
    EXPECT_EQ(read_host("OUT.WRD"), (std::vector<uint8_t>{255, 0, 0xFE, 0xFF, 7, 0, 5, 0, 0, 0, 0, 0}));
    // A write failure is reported.
    set_spec(ds, "FAIL", "TXT", FILE_KIND_TEXT);
    dos_fail_write_at(1);
    EXPECT_EQ(number_file_write(ds), -1);
    dos_fail_write_at(0);
    // Text out, text back in.
    params.row_length = 3;
    DataSet *back = open_native("OUT", "TXT", FILE_KIND_TEXT, &ctx);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(rows_of(back), (Rows{{300, -2, 7}, {5, 0, 0}}));
    dataset_close(back);
    dataset_close(ds);
}

// Every export replaces its target whole: whichever write fails (a full
// disk), the old file stays as it was and no partial file is left.
TEST_F(NumFile, ExportsLeaveTheOldFileWholeWhenAWriteFails) {
    Rows rows(40, std::vector<int32_t>(1000));
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            rows[i][j] = static_cast<int32_t>((i * 7919 + j * 104729) % 30000);
    DataSet *ds = make_dataset(rows);
    ASSERT_NE(ds, nullptr);
    struct Case {
        int16_t kind;
        const char *ext;
        int (*write)(DataSet *);
        int failed;
    };
    static const Case cases[] = {
        {FILE_KIND_TEXT, "TXT", number_file_write, -1},
        {FILE_KIND_BYTE, "BIN", number_file_write, -1},
        {FILE_KIND_WORD, "WRD", number_file_write, -1},
        {FILE_KIND_WORKSHEET, "WKS", counts_sheet_write, -3},
    };
    for (const Case &c : cases) {
        const std::string name = std::string("OLD.") + c.ext;
        write_host_text(name, "old contents");
        set_spec(ds, "OLD", c.ext, c.kind);
        for (long nth = 1;; ++nth) {
            dos_fail_write_at(nth);
            int rc = c.write(ds);
            dos_fail_write_at(0);
            EXPECT_EQ(host_names(), std::vector<std::string>{name}) << c.ext << " nth " << nth;
            if (rc == 0) {
                EXPECT_GT(nth, 1) << c.ext; // the file took more than one write
                EXPECT_GT(read_host(name).size(), 12u) << c.ext;
                break;
            }
            EXPECT_EQ(rc, c.failed) << c.ext << " nth " << nth;
            const std::vector<uint8_t> old = read_host(name);
            EXPECT_EQ(std::string(old.begin(), old.end()), "old contents") << c.ext << " nth " << nth;
        }
        fs::remove(host(name));
    }
    dataset_close(ds);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

// Reads the records of a worksheet: (opcode, body).
std::vector<std::pair<int, std::vector<uint8_t>>> records(const std::vector<uint8_t> &f) {
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    std::size_t at = 0;
    while (at + 4 <= f.size()) {
        int op = le_get16(f.data() + at), len = le_get16(f.data() + at + 2);
        out.push_back({op, std::vector<uint8_t>(f.begin() + static_cast<long>(at) + 4,
                                                f.begin() + static_cast<long>(at) + 4 + len)});
        at += 4 + static_cast<std::size_t>(len);
    }
    EXPECT_EQ(at, f.size());
    return out;
}

DataSet *sheet_fixture() {
    DataSet *ds = make_dataset({{1, 2, 3, 4}, {10, 20, 30, 40000}});
    if (!ds) return nullptr;
    le_put16(ds->header + DS_COUNTING_TIME, 2500);
    le_put16(ds->header + DS_LRX, 65535);
    return ds;
}

// A worksheet has 256 columns, the counts starting in column 3: 253 traces
// fit (the last in column 255); with 254 the export is refused and neither a
// new file nor an old one under the name is touched.
TEST_F(NumFile, CountsWorksheetOfMoreTracesThanColumnsIsRefused) {
    for (int traces : {253, 254, 300}) {
        DataSet *ds = make_dataset(Rows(static_cast<std::size_t>(traces), std::vector<int32_t>{1, 2}));
        ASSERT_NE(ds, nullptr);
        write_host_text("WIDE.WKS", "old");
        set_spec(ds, "WIDE", "WKS", FILE_KIND_WORKSHEET);
        const int rc = counts_sheet_write(ds);
        dataset_close(ds);
        if (traces <= WKS_MAX_TRACES) {
            EXPECT_EQ(rc, NUMFILE_OK);
            int last_column = -1;
            for (auto &r : records(read_host("WIDE.WKS")))
                if (r.first == 13 || r.first == 14)
                    last_column = std::max<int>(last_column, le_get16(r.second.data() + 1));
            EXPECT_EQ(last_column, 255);
        } else {
            EXPECT_EQ(rc, NUMFILE_ERR_WIDE) << traces;
            const std::vector<uint8_t> old = {'o', 'l', 'd'};
            EXPECT_EQ(read_host("WIDE.WKS"), old) << traces;
        }
    }
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

TEST_F(NumFile, CountsWorksheetRecords) {
    DataSet *ds = sheet_fixture();
    ASSERT_NE(ds, nullptr);
    set_spec(ds, "SHEET", "WKS", FILE_KIND_WORKSHEET);
    ASSERT_EQ(counts_sheet_write(ds), 0);
    auto recs = records(read_host("SHEET.WKS"));
    ASSERT_GE(recs.size(), 30u);
    EXPECT_EQ(recs.front().first, 0);
    EXPECT_EQ(le_get16(recs.front().second.data()), 0x0404);
    EXPECT_EQ(recs.back().first, 1);
    ASSERT_EQ(recs[1].first, 6);
    const uint8_t *range = recs[1].second.data();
    EXPECT_EQ(le_get16(range + 4), 4);
    EXPECT_EQ(le_get16(range + 6), 20);
    // Parameter values: rows 0..8 of column 0, as doubles.
    auto number_at = [&](int column, int row, double *v) {
        for (auto &r : recs)
            if ((r.first == 14 || r.first == 13) && le_get16(r.second.data() + 1) == column &&
                le_get16(r.second.data() + 3) == row) {
                if (r.first == 13)
                    *v = le_get_s16(r.second.data() + 5);
                else {
                    uint64_t bits =
                        le_get32(r.second.data() + 5) | (static_cast<uint64_t>(le_get32(r.second.data() + 9)) << 32);
                    std::memcpy(v, &bits, 8);
                }
                return true;
            }
        return false;
    };
    double v = 0;
    ASSERT_TRUE(number_at(0, 4, &v));
    EXPECT_DOUBLE_EQ(v, 2.5);
    ASSERT_TRUE(number_at(0, 2, &v));
    EXPECT_DOUBLE_EQ(v, 65535.0);
    ASSERT_TRUE(number_at(3, 17, &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(number_at(4, 19, &v));
    EXPECT_EQ(v, 30);
    ASSERT_TRUE(number_at(4, 20, &v)); // beyond 32767: a number cell
    EXPECT_NEAR(v, 40000, 4);          // through the sample code's step
    ASSERT_TRUE(number_at(1, 20, &v));
    EXPECT_EQ(v, 3);
    ASSERT_TRUE(number_at(4, 15, &v));
    EXPECT_EQ(v, 1);
    EXPECT_FALSE(number_at(3, 21, &v));
    int labels = 0;
    for (auto &r : recs)
        if (r.first == 15) {
            ++labels;
            EXPECT_EQ(r.second[0], 0xF5);
            EXPECT_EQ(r.second[5], '\'');
            EXPECT_EQ(r.second.size(), std::strlen(reinterpret_cast<const char *>(r.second.data() + 6)) + 7);
        }
    EXPECT_EQ(labels, 12);
    // Each failing write ends the export with -3.
    set_spec(ds, "FAIL", "WKS", FILE_KIND_WORKSHEET);
    dos_fail_write_at(1);
    EXPECT_EQ(counts_sheet_write(ds), -3);
    dos_fail_write_at(0);
    dataset_close(ds);
}

TEST_F(NumFile, SpreadsheetReaderReadsTheWorksheet) {
    if (std::system("command -v ssconvert >/dev/null 2>&1") != 0) GTEST_SKIP() << "ssconvert is not installed";
    DataSet *ds = sheet_fixture();
    ASSERT_NE(ds, nullptr);
    set_spec(ds, "SHEET", "WKS", FILE_KIND_WORKSHEET);
    ASSERT_EQ(counts_sheet_write(ds), 0);
    dataset_close(ds);
    std::string cmd =
        "ssconvert -I Gnumeric_lotus:lotus " + host("SHEET.WKS") + " " + host("sheet.csv") + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::vector<uint8_t> csv = read_host("sheet.csv");
    std::vector<std::vector<std::string>> cells;
    std::istringstream in(std::string(csv.begin(), csv.end()));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> row;
        std::stringstream ls(line);
        for (std::string cell; std::getline(ls, cell, ',');) {
            if (cell.size() >= 2 && cell.front() == '"') cell = cell.substr(1, cell.size() - 2);
            row.push_back(cell);
        }
        cells.push_back(row);
    }
    auto at = [&](std::size_t row, std::size_t col) -> std::string {
        return row < cells.size() && col < cells[row].size() ? cells[row][col] : std::string("<none>");
    };
    EXPECT_EQ(at(4, 0), "2.5");
    EXPECT_EQ(at(4, 2), "counting time (min.)");
    EXPECT_EQ(at(12, 3), "COUNTS");
    EXPECT_EQ(at(15, 2), "Y coord.");
    EXPECT_EQ(at(15, 4), "1");
    EXPECT_EQ(at(17, 0), "X coord.");
    EXPECT_EQ(at(17, 3), "1");
    EXPECT_EQ(at(20, 1), "3");
    EXPECT_EQ(at(19, 4), "30");
    EXPECT_EQ(at(20, 3), "4");
}

} // namespace
