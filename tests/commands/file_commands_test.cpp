// The file commands run as the menus run them: save and import under
// failing allocations and writes, and what a failure leaves behind.
#include "commands_fixture.h"
#include "data/numfile.h"

#include <cstring>

namespace cmd_test {
namespace {

bool same_spec(const FileSpec &a, const FileSpec &b) {
    return std::strcmp(a.dir, b.dir) == 0 && std::strcmp(a.name, b.name) == 0 && std::strcmp(a.ext, b.ext) == 0 &&
           a.kind == b.kind;
}

// The trace-table window anywhere in the stack, or null.
DataSet *open_dataset() {
    for (int i = window_top_index(); i >= 0; --i)
        if (DataSet *ds = trace_window_dataset(window_at(i))) return ds;
    return nullptr;
}

void fail_allocation(long n) { mem_fail_at(n); }
void fail_write(long n) { dos_fail_write_at(n); }
void fail_nothing(long) {}

// One save of CHIRP.RVL as TARGET through the save form, with the fault
// armed for the keystroke that saves.
struct SaveRun {
    bool saved;
    long allocations; // made by the keystroke that saves
};

class SaveFaults : public CommandsTest {
protected:
    FileSpec before{};
    std::vector<std::vector<int32_t>> values;
    std::string target_before;

    // A fresh start: the data set open, TARGET there or not.
    DataSet *prepare(bool over_existing) {
        copy_sample("chirp.rvl", "CHIRP.RVL");
        file_remove("TARGET.RVL");
        if (over_existing) copy_sample("tones.rvl", "TARGET.RVL");
        target_before = over_existing ? file_bytes("TARGET.RVL") : std::string();
        const FileSpec spec = spec_of("C:\\CHIRP.RVL", FILE_KIND_NATIVE);
        EXPECT_EQ(file_open_spec(&spec), 0);
        DataSet *ds = trace_dataset_current();
        if (ds) {
            before = ds->spec;
            values = values_of(ds);
        }
        return ds;
    }
    SaveRun save(bool over_existing, void (*arm)(long), long n) {
        keys({0x2100, 'S'}); // File, Save: the save form
        type("C:\\TARGET");
        if (over_existing) {
            keys({KEY_F12});
            EXPECT_EQ(box_on_top(), MSG_OVERWRITE);
        }
        const long start = mem_alloc_count();
        arm(n);
        keys({over_existing ? 'O' : KEY_F12});
        const long allocations = mem_alloc_count() - start;
        mem_fail_at(0);
        dos_fail_write_at(0);
        // A failed save says so: the file could not be written, or memory ran out.
        const int box = box_on_top();
        const bool saved = box != MSG_SAVE_FAILED && box != MSG_SAVE_NO_MEMORY;
        // A save over a file closes the form; one under a new name keeps it.
        if (saved && window_current()->draw_slot != trace_window_draw) keys({KEY_ESC});
        return {saved, allocations};
    }
};

// Every allocation and every write of a save in turn fails: the data set
// keeps its values and its file spec, the file it would have replaced keeps
// its bytes, no new file appears, the box says so, and nothing stays
// allocated. A fault the save does not depend on lets it go through.
TEST_F(SaveFaults, AFailedSaveChangesNothing) {
    struct Case {
        const char *what;
        void (*arm)(long n);
        bool over_existing; // the target exists: the overwrite prompt, then O
    };
    const Case cases[] = {
        {"allocation, new file", fail_allocation, false},
        {"write, new file", fail_write, false},
        {"allocation, over a file", fail_allocation, true},
        {"write, over a file", fail_write, true},
    };
    const std::size_t at_start = mem_live_blocks();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A clean run counts the allocations a save makes.
        ASSERT_NE(prepare(c.over_existing), nullptr);
        const SaveRun clean = save(c.over_existing, fail_nothing, 0);
        ASSERT_TRUE(clean.saved);
        ASSERT_EQ(trace_window_close_command(), 0);
        const long points = c.arm == fail_allocation ? clean.allocations : 1000;

        long failures = 0;
        for (long n = 1; n <= points; ++n) {
            DataSet *ds = prepare(c.over_existing);
            ASSERT_NE(ds, nullptr) << n;
            const SaveRun run = save(c.over_existing, c.arm, n);
            if (!run.saved) {
                ++failures;
                EXPECT_TRUE(same_spec(ds->spec, before)) << n << ": the data set keeps the file it came from";
                EXPECT_EQ(values_of(ds), values) << n;
                if (c.over_existing)
                    EXPECT_EQ(file_bytes("TARGET.RVL"), target_before) << n << ": the old file is intact";
                else
                    EXPECT_FALSE(file_exists("TARGET.RVL")) << n;
                keys({KEY_ESC}); // the box
                keys({KEY_ESC}); // the form
            } else {
                EXPECT_STREQ(ds->spec.name, "TARGET") << n;
            }
            ASSERT_EQ(trace_dataset_current(), ds) << n;
            ASSERT_EQ(trace_window_close_command(), 0) << n;
            ASSERT_EQ(window_top_index(), 1) << n;
            EXPECT_EQ(mem_live_blocks(), at_start) << n;
            if (run.saved && c.arm == fail_write) break; // every write of a save counts: past the last one
        }
        EXPECT_GT(failures, 0) << "the faults reached the save";
    }
}

class ImportFaults : public CommandsTest {};

// Every allocation of an import through the import form in turn fails: the
// import either opens nothing and says the file could not be read, or opens
// the rows read so far and says that memory ran out; nothing leaks.
TEST_F(ImportFaults, AnImportCutShortOpensWhatCameInAndSaysSo) {
    constexpr int ROWS = 40, LENGTH = 8;
    std::string text;
    for (int row = 0; row < ROWS; ++row)
        for (int k = 0; k < LENGTH; ++k) text += std::to_string(row * LENGTH + k) + (k == LENGTH - 1 ? "\n" : " ");
    std::ofstream(dir / "NUMS.TXT", std::ios::binary) << text;
    g_config.import_param3 = LENGTH;
    const std::size_t blocks = mem_live_blocks();
    const FileSpec spec = spec_of("C:\\NUMS.TXT", FILE_KIND_TEXT);
    // A clean run counts the allocations of an import.
    ASSERT_EQ(cmd_import_form(&spec), 0);
    const long start = mem_alloc_count();
    keys({KEY_F12});
    const long points = mem_alloc_count() - start;
    ASSERT_EQ(box_on_top(), 0);
    ASSERT_EQ(values_of(trace_dataset_current()).size(), static_cast<std::size_t>(ROWS));
    ASSERT_EQ(trace_window_close_command(), 0);

    int failed = 0, cut_short = 0;
    for (long n = 1; n <= points; ++n) {
        ASSERT_EQ(cmd_import_form(&spec), 0) << n;
        mem_fail_at(n);
        keys({KEY_F12});
        mem_fail_at(0);
        DataSet *ds = open_dataset();
        const int box = box_on_top();
        if (box == MSG_LOAD_FAILED || box == MSG_LOAD_NO_MEMORY) {
            ++failed;
            EXPECT_EQ(ds, nullptr) << n;
        } else if (box == MSG_LOAD_SHORT) {
            ++cut_short;
            ASSERT_NE(ds, nullptr) << n;
            const auto rows = values_of(ds);
            EXPECT_LT(rows.size(), static_cast<std::size_t>(ROWS)) << n;
            for (std::size_t r = 0; r < rows.size(); ++r)
                ASSERT_EQ(rows[r].front(), static_cast<int32_t>(LENGTH * r)) << n << ": the rows read are the first";
        } else {
            ASSERT_EQ(box, 0) << n;
            ASSERT_NE(ds, nullptr) << n;
            EXPECT_EQ(values_of(ds).size(), static_cast<std::size_t>(ROWS)) << n;
        }
        if (box) keys({KEY_ESC});
        if (ds) { ASSERT_EQ(trace_window_close_command(), 0) << n; }
        ASSERT_EQ(window_top_index(), 1) << n;
        EXPECT_EQ(mem_live_blocks(), blocks) << n;
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(cut_short, 0) << "some failure came after rows were read";
}

// A text file large enough to be read in chunks on several threads opens
// through the import form with the rows the serial reader gives.
TEST_F(ImportFaults, ALargeTextImportsAsTheSerialReaderReadsIt) {
    constexpr int ROWS = 230, LENGTH = 1000;
    std::string text;
    for (int row = 0; row < ROWS; ++row)
        for (int k = 0; k < LENGTH; ++k)
            text += std::to_string((row * 7919 + k * 31) % 70000 - 2000) + (k == LENGTH - 1 ? "\r\n" : " ");
    ASSERT_GT(text.size(), 1u << 20) << "past the size from which the text is read in chunks";
    std::ofstream(dir / "LARGE.TXT", std::ios::binary) << text;
    g_config.import_param3 = 333; // rows across the lines and the chunks
    const FileSpec spec = spec_of("C:\\LARGE.TXT", FILE_KIND_TEXT);
    std::vector<std::vector<int32_t>> got[2];
    for (int serial : {0, 1}) {
        number_file_split(serial ? 0 : -1, 0, 0);
        ASSERT_EQ(cmd_import_form(&spec), 0);
        keys({KEY_F12});
        ASSERT_EQ(box_on_top(), 0);
        got[serial] = values_of(trace_dataset_current());
        ASSERT_EQ(trace_window_close_command(), 0);
    }
    number_file_split(-1, 0, 0);
    EXPECT_EQ(got[0].size(), static_cast<std::size_t>((ROWS * LENGTH + 332) / 333));
    EXPECT_EQ(got[0], got[1]);
}

class QuitChain : public CommandsTest {
protected:
    void open_two() {
        copy_sample("chirp.rvl", "CHIRP.RVL");
        copy_sample("tones.rvl", "TONES.RVL");
        for (const char *path : {"C:\\CHIRP.RVL", "C:\\TONES.RVL"}) {
            const FileSpec spec = spec_of(path, FILE_KIND_NATIVE);
            ASSERT_EQ(file_open_spec(&spec), 0) << path;
        }
        ASSERT_EQ(window_top_index(), 5);
    }
};

// The host window's close asks for every data window in turn and then
// quits; Esc at a prompt keeps the program, also when a window is closed by
// hand afterwards.
TEST_F(QuitChain, EveryWindowIsAskedForThenTheProgramEnds) {
    open_two();
    keys({HOST_CLOSE_KEY});
    EXPECT_EQ(box_on_top(), MSG_CLOSE_PROMPT_1);
    keys({'C'}); // the first window goes, the next prompt comes up
    EXPECT_EQ(box_on_top(), MSG_CLOSE_PROMPT_1);
    EXPECT_EQ(keys({'C'}), QUIT_CODE) << "the last window gone: the base window's quit";
    EXPECT_EQ(window_top_index(), 1);
}

TEST_F(QuitChain, EscAtThePromptKeepsTheProgram) {
    open_two();
    keys({HOST_CLOSE_KEY});
    EXPECT_EQ(keys({KEY_ESC}), 0);
    EXPECT_EQ(window_top_index(), 5) << "both windows stay";
    keys({KEY_ESC}); // the file menu's close: the prompt
    EXPECT_EQ(box_on_top(), MSG_CLOSE_PROMPT_1);
    EXPECT_EQ(keys({'C'}), 0);
    EXPECT_EQ(window_top_index(), 3) << "one window closed, no quit and no further prompt";
    EXPECT_EQ(box_on_top(), 0);
}

} // namespace
} // namespace cmd_test
