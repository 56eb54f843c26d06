// Native files: both layouts read, layout 2 written, compaction, lazy blocks,
// the save that replaces a file only when complete, and damaged files.
#include "data_fixture.h"

#include "data/native.h"

using namespace data_test;

namespace {

// The tests are mostly round trips: a helper writes a file, open_native reads it back, and trace
// values, directory entries or raw bytes are compared. Where a test ends by comparing
// mem_live_blocks() with live_at_start, it also checks that closing a data set, or failing to open
// one, gave back what was allocated.
class Native : public DataTest {
protected:
    // Saves a data set of the given rows as C:\name.RVL; closes it.
    void save_rows(const char *name, const std::vector<std::vector<int32_t>> &rows) {
        DataSet *ds = make_dataset(rows);
        // A failed ASSERT leaves this helper only. The calling test goes on and stops at its own
        // check of what it opens.
        ASSERT_NE(ds, nullptr);
        set_spec(ds, name, "RVL", FILE_KIND_NATIVE);
        ASSERT_EQ(dataset_save_native(ds), 0);
        dataset_close(ds);
    }
    // Every trace's values in list order.
    static std::vector<std::vector<int32_t>> all_values(DataSet *ds) {
        // Reading the values of a trace loads its block, so this call changes what loaded_traces
        // reports. Take that count first.
        std::vector<std::vector<int32_t>> out;
        for (int t : trace_list(ds)) out.push_back(trace_values(ds, t));
        return out;
    }
    // Looks at the block pointers without loading anything: a trace whose block is null is still
    // only on disk.
    static int loaded_traces(const DataSet *ds) {
        int n = 0;
        for (int t : trace_list(ds)) n += ds->directory.entries[t].block != nullptr;
        return n;
    }
};

// Rows of unequal length, so a mix-up of traces shows in the sizes too. In the second row 50000
// lies 50004 above the smallest value, past the range where offsets are kept exactly, yet the
// tests compare for equality. A replacement value must also come back from the sample code
// unrounded.
const std::vector<std::vector<int32_t>> rows3 = {{1, 2, 3}, {-4, 50000, 6, 7}, {9000}};

// Appends one layout-1 record: a 15-byte entry followed at once by its block. The reader takes the
// tree from the order of the records, so child and next only tell whether there is one: 1 for yes,
// -1 for no. The offset field stays 0 because the position follows from the record sizes.
void put_entry(std::vector<uint8_t> &f, uint8_t type, int size, int child, int next) {
    uint8_t e[15] = {};
    e[0] = type;
    le_put16(e + 5, static_cast<uint16_t>(size));
    le_put16(e + 7, 0x7777); // parent, previous and offset are ignored by the reader
    le_put16(e + 9, 0x7777);
    le_put16(e + 11, static_cast<uint16_t>(next));
    le_put16(e + 13, static_cast<uint16_t>(child));
    f.insert(f.end(), e, e + 15);
    // The block is filled with its type number, except that a trace needs a header that agrees
    // with its size. With 42 header bytes zeroed, size 46 gives an end of 2 samples and size 44
    // gives 1.
    std::vector<uint8_t> block(static_cast<std::size_t>(size), static_cast<uint8_t>(type));
    if (type == NODE_TRACE) {
        std::fill(block.begin(), block.begin() + 42, 0);
        le_put16(block.data() + TRC_END, static_cast<uint16_t>((size - 42) / 2));
    }
    f.insert(f.end(), block.begin(), block.end());
}

TEST_F(Native, Layout1PreOrderTree) {
    // Root with view, trace (with comment and segment children) and trace.
    std::vector<uint8_t> f;
    put_entry(f, NODE_SET_HEADER, 50, 1, -1);
    put_entry(f, NODE_VIEW, 55, -1, 1);
    put_entry(f, NODE_TRACE, 46, 1, 1);
    put_entry(f, NODE_COMMENT, 30, -1, 1);
    put_entry(f, NODE_SEGMENT, 46, -1, -1);
    put_entry(f, NODE_TRACE, 44, -1, -1);
    write_host("OLD.RVL", f);
    struct Want {
        int parent, prev, next, child, offset, size;
    };
    // Each offset is the previous block's end plus 15 for the next entry: 15 + 50 + 15 = 80, then
    // 80 + 55 + 15 = 150, and so on to 317. Entry 2 has next 5 because its two children, 3 and 4,
    // come between it and its sibling. Entry 5 has next 6, the added panel, although its record
    // says -1.
    static const Want want[6] = {
        {-1, -1, -1, 1, 15, 50}, {0, -1, 2, -1, 80, 55},  {0, 1, 5, 3, 150, 46},
        {2, -1, 4, -1, 211, 30}, {2, 3, -1, -1, 256, 46}, {0, 2, 6, -1, 317, 44},
    };
    DataSet *ds = open_native("OLD");
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->directory.count, 7); // and the panel that binding adds
    EXPECT_EQ(ds->directory.entries[6].type, NODE_PANEL);
    for (int i = 0; i < 6; ++i) {
        const NodeEntry &e = ds->directory.entries[i];
        EXPECT_EQ(e.parent, want[i].parent) << i;
        EXPECT_EQ(e.prev, want[i].prev) << i;
        EXPECT_EQ(e.next, want[i].next) << i;
        EXPECT_EQ(e.child, want[i].child) << i;
        EXPECT_EQ(e.offset, want[i].offset) << i;
        EXPECT_EQ(e.size, want[i].size) << i;
    }
    EXPECT_EQ(ds->first_trace, 2);
    EXPECT_EQ(ds->last_trace, 5);
    dataset_close(ds);
    // A layout-1 file must end exactly after its last record.
    f.push_back(0);
    // The records end at 317 + 44 = 361 bytes. This file has 362, and the one after the resize has
    // 360, so one byte too many and one too few are both tried.
    write_host("OLD.RVL", f);
    EXPECT_EQ(open_native("OLD"), nullptr);
    f.resize(f.size() - 2);
    write_host("OLD.RVL", f);
    EXPECT_EQ(open_native("OLD"), nullptr);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

TEST_F(Native, OpenReadsOnlyTheDirectoryAndSavesOverItself) {
    save_rows("A", rows3);
    DataSet *ds = open_native("A");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(loaded_traces(ds), 0);
    // The save has to read the unloaded traces from the very file it is replacing, so the old
    // contents must stay readable until the new file is complete.
    ASSERT_EQ(dataset_save_native(ds), 0); // over its own file, traces never loaded
    dataset_close(ds);
    ds = open_native("A");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(all_values(ds), rows3);
    EXPECT_EQ(host_names(), std::vector<std::string>{"A.RVL"}); // no temporary left
    dataset_close(ds);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

// A data set opened under an alias is saved to the host file it came from,
// even when another program adds a file that would take the alias first.
TEST_F(Native, SavedToTheHostFileItWasOpenedFrom) {
    save_rows("A", rows3);
    fs::rename(host("A.RVL"), host("a-very-long-file-name-two.rvl"));
    save_rows("B", {{5}});
    fs::rename(host("B.RVL"), host("a-very-long-file-name-one.rvl"));
    const std::vector<uint8_t> one = read_host("a-very-long-file-name-one.rvl");
    dos_reset(); // a new run, which sees both files from the start
    ASSERT_EQ(dos_mount('C', root.c_str()), 0);
    DataSet *ds = open_native("A-VERY~2");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(all_values(ds), rows3);
    // The new name sorts before the other two. If aliases were handed out again in name order,
    // A-VERY~2 would now mean the file ending in "one", and a save that looked the alias up afresh
    // would overwrite it. The comparison with its earlier bytes below catches that.
    fs::copy_file(host("a-very-long-file-name-one.rvl"), host("a-very-long-file-name-a.rvl"));
    // The change is made in the loaded block, so the save must write this trace from memory and
    // not copy its old bytes from disk. The three values fill the first row exactly.
    trace_write_longs(dataset_block(ds, trace_list(ds)[0]), std::vector<int32_t>{7, 7, 7}.data(), 0, 3);
    ASSERT_EQ(dataset_save_native(ds), 0);
    dataset_close(ds);
    EXPECT_EQ(read_host("a-very-long-file-name-one.rvl"), one);
    ds = open_native("A-VERY~2");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(all_values(ds)[0], (std::vector<int32_t>{7, 7, 7}));
    dataset_close(ds);
}

TEST_F(Native, SaveUnderANewNameReadsLaterTracesFromTheNewFile) {
    save_rows("A", rows3);
    DataSet *ds = open_native("A");
    ASSERT_NE(ds, nullptr);
    // Only the name changes; extension and kind stay as they were when the file was opened.
    std::snprintf(ds->spec.name, sizeof ds->spec.name, "B");
    ASSERT_EQ(dataset_save_native(ds), 0);
    // Drop what the save loaded, and the old file too: only B can serve them now.
    for (int t : trace_list(ds)) node_unload(ds->directory.entries, t);
    std::filesystem::remove(host("A.RVL"));
    // With the blocks unloaded, the values must be read again, so after a save the directory
    // offsets and the file they refer to have to belong together.
    EXPECT_EQ(all_values(ds), rows3);
    dataset_close(ds);
}

TEST_F(Native, DeleteThenSaveCompactsAndRelinks) {
    DataSet *ds = make_dataset(rows3);
    ASSERT_NE(ds, nullptr);
    std::vector<int> tr = trace_list(ds);
    ASSERT_EQ(dataset_set_comment(ds, tr[2], "last one"), 0);
    int comment = node_scan_next(ds->directory.entries, ds->directory.entries[tr[2]].child, NODE_COMMENT);
    // This position matters: compaction fills the freed slot with the highest entry, and since the
    // comment is a first child, its parent's child link must be rewritten, not just a sibling
    // link.
    ASSERT_EQ(comment, ds->directory.count - 1); // the highest entry, a first child
    trace_delete(ds, tr[0]);
    dataset_renumber(ds);
    set_spec(ds, "C", "RVL", FILE_KIND_NATIVE);
    ASSERT_EQ(dataset_save_native(ds), 0);
    dataset_close(ds);

    std::vector<uint8_t> f = read_host("C.RVL");
    ASSERT_GE(f.size(), 3u);
    ASSERT_EQ(f[0], 2);
    int n = le_get_s16(f.data() + 1);
    EXPECT_EQ(n, 7); // root, view, origin, panel, two traces, comment
    int moved_parent = -1;
    for (int i = 0; i < n; ++i) {
        const uint8_t *e = f.data() + 3 + 15 * i;
        // Fields 7, 9, 11 and 13 are parent, previous, next and child. Eight entries were live
        // before the deletion, so the comment's old index was at least 7. With n = 7 a link still
        // holding it fails here.
        for (int link = 7; link <= 13; link += 2) EXPECT_LT(le_get_s16(e + link), n) << "entry " << i;
        if (e[0] == NODE_COMMENT) {
            EXPECT_EQ(i, tr[0]); // moved down into the freed slot
            moved_parent = le_get_s16(e + 7);
        }
    }
    ASSERT_GE(moved_parent, 0);
    // Checks the other direction: the child field of the comment's parent must name the slot the
    // comment was moved into.
    EXPECT_EQ(le_get_s16(f.data() + 3 + 15 * moved_parent + 13), tr[0]);
    ds = open_native("C");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(all_values(ds), (std::vector<std::vector<int32_t>>{rows3[1], rows3[2]}));
    EXPECT_STREQ(dataset_comment(ds, ds->last_trace), "last one");
    dataset_close(ds);
}

TEST_F(Native, ReadOnlyWhenTheNameIsTheRawName) {
    DataSet *ds = make_dataset(rows3);
    ASSERT_NE(ds, nullptr);
    dataset_stamp_raw(ds, "SCAN1");
    // The raw name was stamped in capitals and the file name is given in small letters, so the
    // comparison of the two must ignore case.
    set_spec(ds, "scan1", "RVL", FILE_KIND_NATIVE);
    ASSERT_EQ(dataset_save_native(ds), 0);
    uint8_t attr = 0;
    ASSERT_EQ(dos_get_attr("C:\\SCAN1.RVL", &attr), 0);
    EXPECT_TRUE(attr & DOS_ATTR_READONLY);
    std::vector<uint8_t> before = read_host("SCAN1.RVL");
    EXPECT_EQ(dataset_save_native(ds), -1); // refused: the file is read-only
    EXPECT_EQ(read_host("SCAN1.RVL"), before);
    // The same data set under another name gives a writable file, so the read-only mark depends on
    // the name at each save and does not stick to the data set.
    set_spec(ds, "OTHER", "RVL", FILE_KIND_NATIVE);
    ASSERT_EQ(dataset_save_native(ds), 0);
    ASSERT_EQ(dos_get_attr("C:\\OTHER.RVL", &attr), 0);
    EXPECT_FALSE(attr & DOS_ATTR_READONLY);
    dataset_close(ds);
}

TEST_F(Native, OldViewBlockIsConverted) {
    std::vector<uint8_t> f;
    put_entry(f, NODE_SET_HEADER, 50, 1, -1);
    put_entry(f, NODE_VIEW, 15, -1, -1);
    // Header: ulx 0, uly 0, lrx 300, lry 2000 with steps 1 and 2.
    uint8_t *h = f.data() + 15;
    std::fill(h, h + 50, 0);
    le_put16(h + DS_LRX, 300);
    le_put16(h + DS_LRY, 2000);
    le_put16(h + DS_X_STEP, 1);
    le_put16(h + DS_Y_STEP, 2);
    // The view block starts after the root's entry and block and its own entry: 15 + 50 + 15 = 80.
    // Both pointers go into f and are taken after the last put_entry, since a further insertion
    // could move the vector's storage.
    uint8_t *v = f.data() + 15 + 50 + 15;
    // Little-endian fields of the short form: the zooms 3 and 4 are bytes 1 and 2, the row height
    // 12 starts at byte 5, and the 32-bit scale limits 5 and 99 start at bytes 7 and 11. The
    // checks below look for these in the 55-byte form.
    const uint8_t old[15] = {'2', 3, 4, 0, 0, 12, 0, 5, 0, 0, 0, 99, 0, 0, 0};
    std::memcpy(v, old, 15);
    write_host("V.RVL", f);
    DataSet *ds = open_native("V");
    ASSERT_NE(ds, nullptr);
    int view = node_scan_next(ds->directory.entries, 1, NODE_VIEW);
    EXPECT_EQ(ds->directory.entries[view].size, 55);
    const uint8_t *nv = ds->view;
    EXPECT_EQ(le_get16(nv + VIEW_WINDOW_WORD), 0xA8E0);
    EXPECT_EQ(le_get_s16(nv + VIEW_ROWS), 480); // 1000 rows, at most the window height
    EXPECT_EQ(le_get_s16(nv + VIEW_COLUMNS), 300);
    EXPECT_EQ(le_get_s16(nv + VIEW_KIND), 1);
    EXPECT_EQ(le_get_s32(nv + VIEW_SCALE_MIN), 5);
    EXPECT_EQ(le_get_s32(nv + VIEW_SCALE_MAX), 99);
    EXPECT_EQ(le_get_s16(nv + VIEW_X_ZOOM), 3);
    EXPECT_EQ(le_get_s16(nv + VIEW_Y_ZOOM), 4);
    EXPECT_EQ(le_get_s16(nv + VIEW_ROW_HEIGHT), 12);
    EXPECT_EQ(nv[VIEW_COLOURS + 2], 9);
    EXPECT_EQ(le_get_s16(nv + VIEW_LOG_PARAM), 2);
    set_spec(ds, "V2", "RVL", FILE_KIND_NATIVE);
    ASSERT_EQ(dataset_save_native(ds), 0);
    dataset_close(ds);
    std::vector<uint8_t> saved = read_host("V2.RVL");
    bool found = false;
    // Looks in the file itself, because the size in memory alone would not show that the converted
    // block was written.
    for (int i = 0; i < le_get_s16(saved.data() + 1); ++i)
        if (saved[3 + 15 * i] == NODE_VIEW) {
            found = true;
            EXPECT_EQ(le_get_s16(saved.data() + 3 + 15 * i + 5), 55);
        }
    EXPECT_TRUE(found);
}

// Damage to a small valid file, one row per damage.
TEST_F(Native, DamagedFilesAreRejected) {
    save_rows("GOOD", rows3);
    const std::vector<uint8_t> good = read_host("GOOD.RVL");
    const int n = le_get_s16(good.data() + 1);
    // Position of a field in a layout-2 file: one layout byte and a 16-bit count, then 15 bytes
    // per entry. Fields used here are type 0, offset 1, size 5, next 11 and child 13. Entry 2's
    // size, for example, is at 3 + 30 + 5 = 38.
    auto entry = [](int i, int field) { return static_cast<std::size_t>(3 + 15 * i + field); };
    int trace = -1;
    for (int i = 0; i < n; ++i)
        if (good[entry(i, 0)] == NODE_TRACE) {
            trace = i;
            break;
        }
    ASSERT_GT(trace, 0);
    struct Damage {
        const char *what;
        std::size_t at; // byte to change
        int value;      // new 16-bit value (or byte when wide is false)
        bool wide;
        long truncate_to; // < 0: keep the length
    };
    // The two rows that cut the file write the layout byte's own value 2, so the cut is their only
    // damage. The offset row changes the low half of a 32-bit field, which is enough because the
    // upper half is 0 in so small a file. Size 20 is below the 42-byte trace header; size 0 is
    // legal for a trace and is tested separately.
    const Damage cases[] = {
        {"layout byte 3", 0, 3, false, -1},
        {"layout byte 0", 0, 0, false, -1},
        {"count larger than the entries", 1, 2000, true, -1},
        {"count 0", 1, 0, true, -1},
        {"truncated directory", 0, 2, false, 3 + 15 * 2},
        {"first child outside the table", entry(0, 13), n + 5, true, -1},
        {"next link outside the table", entry(trace, 11), 300, true, -1},
        {"cycle through a next link", entry(trace, 11), 1, true, -1},
        {"child that is the root", entry(trace, 13), 0, true, -1},
        {"size past the end of the file", entry(trace, 5), 30000, true, -1},
        {"offset inside the directory", entry(trace, 1), 5, true, -1},
        {"negative size", entry(trace, 5), -4, true, -1},
        {"trace block smaller than its header", entry(trace, 5), 20, true, -1},
        {"root of the wrong type", entry(0, 0), NODE_TRACE, false, -1},
        {"root without a block", entry(0, 5), 0, true, -1},
        {"file cut inside the blocks", 0, 2, false, static_cast<long>(good.size()) - 3},
    };
    for (const Damage &d : cases) {
        std::vector<uint8_t> f = good;
        if (d.wide)
            le_put16(f.data() + d.at, static_cast<uint16_t>(d.value));
        else
            f[d.at] = static_cast<uint8_t>(d.value);
        if (d.truncate_to >= 0) f.resize(static_cast<std::size_t>(d.truncate_to));
        write_host("BAD.RVL", f);
        DataSet *ds = open_native("BAD");
        EXPECT_EQ(ds, nullptr) << d.what;
        dataset_close(ds);
        EXPECT_EQ(mem_live_blocks(), live_at_start) << d.what;
    }
    // A trace whose size does not match its sample count opens, but is refused.
    std::vector<uint8_t> f = good;
    // The first trace has 3 samples, so its block is 42 + 6 = 48 bytes, and an end of 100
    // contradicts that. Opening reads no trace blocks, so the mismatch can only appear when
    // dataset_block loads this one; the next trace must still load.
    int32_t offset = le_get_s32(f.data() + entry(trace, 1));
    le_put16(f.data() + offset + TRC_END, 100);
    write_host("BAD.RVL", f);
    DataSet *ds = open_native("BAD");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(dataset_block(ds, trace), nullptr);
    EXPECT_NE(dataset_block(ds, trace_list(ds)[1]), nullptr);
    dataset_close(ds);
    // An entry the root does not reach is refused (made free); the rest loads.
    int last = -1, before_last = -1;
    for (int i = 0; i < n; ++i)
        if (good[entry(i, 0)] == NODE_TRACE) {
            before_last = last;
            last = i;
        }
    f = good;
    // 0xFFFF is -1, the end of a sibling list. The last trace keeps its entry and block in the
    // file, but nothing leads to it any more.
    le_put16(f.data() + entry(before_last, 11), 0xFFFF);
    write_host("BAD.RVL", f);
    ds = open_native("BAD");
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(trace_list(ds).size(), 2u);
    EXPECT_EQ(ds->directory.entries[last].type, NODE_FREE);
    dataset_close(ds);
    EXPECT_EQ(mem_live_blocks(), live_at_start);
}

// Size 0 means an entry without a block, whatever its type: the file opens,
// the entry stays without one (a view gets a fresh block), the traces read as
// before, and the data set saves and opens again.
TEST_F(Native, EntriesOfSizeZeroOpenWithoutABlock) {
    save_rows("GOOD", rows3);
    const std::vector<uint8_t> good = read_host("GOOD.RVL");
    const int n = le_get_s16(good.data() + 1);
    auto entry = [](int i, int field) { return static_cast<std::size_t>(3 + 15 * i + field); };
    // Finds the entry to empty. The origin serves for the changed types too, since the trace
    // values can be read without it.
    auto first_of = [&](uint8_t type) {
        for (int i = 0; i < n; ++i)
            if (good[entry(i, 0)] == type) return i;
        return -1;
    };
    const struct {
        const char *what;
        uint8_t find, type; // the entry of type `find` becomes an empty one of `type`
        std::vector<std::vector<int32_t>> rows;
    } cases[] = {
        {"0-byte comment", NODE_ORIGIN, NODE_COMMENT, rows3},
        {"origin", NODE_ORIGIN, NODE_ORIGIN, rows3},
        {"view", NODE_VIEW, NODE_VIEW, rows3},
        {"trace", NODE_TRACE, NODE_TRACE, {rows3[1], rows3[2]}},
        {"unknown type 7", NODE_ORIGIN, 7, rows3},
    };
    for (const auto &c : cases) {
        const int i = first_of(c.find);
        ASSERT_GT(i, 0) << c.what;
        std::vector<uint8_t> f = good;
        f[entry(i, 0)] = c.type;
        le_put16(f.data() + entry(i, 5), 0);
        write_host("EMPTY.RVL", f);
        DataSet *ds = open_native("EMPTY");
        ASSERT_NE(ds, nullptr) << c.what;
        EXPECT_NE(ds->view, nullptr) << c.what;
        std::vector<std::vector<int32_t>> values;
        // A trace emptied by the case has no block to take values from, so it is skipped, and the
        // expected rows for that case leave out the first one.
        for (int t : trace_list(ds))
            if (dataset_block(ds, t)) values.push_back(trace_values(ds, t));
        EXPECT_EQ(values, c.rows) << c.what;
        set_spec(ds, "AGAIN", "RVL", FILE_KIND_NATIVE);
        EXPECT_EQ(dataset_save_native(ds), DATASET_OK) << c.what;
        dataset_close(ds);
        ds = open_native("AGAIN");
        ASSERT_NE(ds, nullptr) << c.what;
        dataset_close(ds);
        EXPECT_EQ(mem_live_blocks(), live_at_start) << c.what;
    }
}

TEST_F(Native, FailingWritesLeaveTheOldFileAndTheDataSet) {
    save_rows("A", rows3);
    const std::vector<uint8_t> before = read_host("A.RVL");
    // Makes the first write fail, then the second, and so on, until nth is past the last write and
    // the save succeeds. Reaching success only after nth 2 shows that at least two different
    // writes were made to fail.
    for (long nth = 1;; ++nth) {
        DataSet *ds = open_native("A");
        ASSERT_NE(ds, nullptr);
        // Half the traces loaded, the rest left on disk.
        trace_values(ds, trace_list(ds)[1]);
        dos_fail_write_at(nth);
        int rc = dataset_save_native(ds);
        // The failure is switched off before the checks, so that it can only hit the save.
        dos_fail_write_at(0);
        if (rc == 0) {
            EXPECT_EQ(all_values(ds), rows3);
            dataset_close(ds);
            EXPECT_GT(nth, 2);
            break;
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(read_host("A.RVL"), before) << "nth " << nth;
        EXPECT_EQ(host_names(), std::vector<std::string>{"A.RVL"}) << "nth " << nth; // no temporary left
        EXPECT_EQ(all_values(ds), rows3) << "nth " << nth;                           // still served by the old file
        dataset_close(ds);
        EXPECT_EQ(mem_live_blocks(), live_at_start) << "nth " << nth;
    }
}

TEST_F(Native, MemoryShortageDuringOpenAndSave) {
    save_rows("A", rows3);
    const std::vector<uint8_t> before = read_host("A.RVL");
    // Fails one allocation later each round. The first open that succeeds ends the loop, so an
    // allocation whose failure the open survives would end it early.
    for (long nth = 1;; ++nth) {
        mem_fail_at(nth);
        DataSet *ds = open_native("A");
        mem_fail_at(0);
        if (!ds) {
            EXPECT_EQ(mem_live_blocks(), live_at_start) << "open nth " << nth;
            continue;
        }
        dataset_close(ds);
        break;
    }
    for (long nth = 1;; ++nth) {
        DataSet *ds = open_native("A");
        ASSERT_NE(ds, nullptr);
        mem_fail_at(nth);
        int rc = dataset_save_native(ds);
        mem_fail_at(0);
        // Holds after a successful save too: the data set was not changed, so saving it over
        // itself must give the same bytes.
        EXPECT_EQ(read_host("A.RVL"), before) << "nth " << nth;
        EXPECT_EQ(all_values(ds), rows3) << "nth " << nth << " rc " << rc;
        dataset_close(ds);
        EXPECT_EQ(mem_live_blocks(), live_at_start) << "nth " << nth;
        if (rc == 0) break;
        EXPECT_EQ(rc, -1);
    }
}

TEST_F(Native, TightMemoryDropsOnlyBlocksTheSaveLoaded) {
    // Many traces on disk, memory for a few of them: the save streams them.
    std::vector<std::vector<int32_t>> rows(40, std::vector<int32_t>(500));
    // Values within a row span at most 499, well inside the range the sample code keeps exactly,
    // so the final comparison can ask for equality.
    for (int r = 0; r < 40; ++r)
        for (int k = 0; k < 500; ++k) rows[r][k] = r * 1000 + k;
    save_rows("BIG", rows);
    DataSet *ds = open_native("BIG");
    ASSERT_NE(ds, nullptr);
    std::size_t budget = mem_budget();
    // A block is 42 + 1000 = 1042 bytes. The budget leaves 10420 + 4096 = 14516 bytes beyond what
    // is in use, while all 40 blocks need 41680, so the save has to drop blocks as it goes.
    mem_set_budget(mem_in_use() + 10 * (42 + 1000) + 4096);
    set_spec(ds, "BIG2", "RVL", FILE_KIND_NATIVE);
    int rc = dataset_save_native(ds);
    // Restored before the ASSERT, because a failure there returns at once and would leave later
    // tests with the small budget.
    mem_set_budget(budget);
    ASSERT_EQ(rc, 0);
    // Must come before all_values, which loads the traces again under the restored budget.
    EXPECT_LT(loaded_traces(ds), 40);
    EXPECT_EQ(all_values(ds), rows);
    dataset_close(ds);
}

} // namespace
