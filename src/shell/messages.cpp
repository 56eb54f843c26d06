// messages - the message file loader and the lookup.
//
// The file is read twice by the same line scanner: the first pass only counts
// (pool bytes and the largest number), the second copies the texts into one
// pool block and points the table entries at them. Sharing the scanner keeps
// both passes in agreement about every odd line.
#include "shell/messages.h"

#include <cstdio>

#include "platform/dos.h"
#include "platform/mem.h"
#include "shell/text_scan.h"

namespace {

MessageTable loaded{}; // the table msg_text reads; texts == nullptr until loaded
bool have_table = false;

// One pass over the file. With pool == nullptr it only counts.
struct Pass {
    char *pool;   // copy pass: the pool, pool_size bytes
    char **texts; // copy pass: the table, count entries
    long pool_size;
    int count;
    long used;   // pool bytes taken so far
    int largest; // largest valid number seen, -1 none
};

void put(Pass *p, char c) {
    if (p->pool != nullptr && p->used < p->pool_size) p->pool[p->used] = c;
    ++p->used;
}

// Copies (or counts) the text up to the end of the line. An escape is "{"
// and three characters, cut short by the line end; its digits give the code
// (low 8 bits). An escape without any digit stands for the "{" itself.
void scan_text(DosStream *s, Pass *p) {
    int c;
    while ((c = dstream_getc(s)) >= 0 && c != '\n') {
        if (c == '}') continue;
        if (c != '{') {
            put(p, static_cast<char>(c));
            continue;
        }
        int value = 0;
        int digits = 0;
        bool line_end = false;
        for (int i = 0; i < 3; ++i) {
            int d = dstream_getc(s);
            if (d < 0 || d == '\n') {
                line_end = true;
                break;
            }
            if (d >= '0' && d <= '9' && digits == i) {
                value = value * 10 + (d - '0');
                ++digits;
            }
        }
        put(p, digits > 0 ? static_cast<char>(value & 0xFF) : '{');
        if (line_end) return;
    }
}

void run_pass(DosStream *s, Pass *p) {
    long number = 0; // a file that starts without a number continues message 0
    while (scan_skip_space(s) >= 0) {
        int32_t n;
        bool too_big = false;
        if (scan_read_long(s, &n, &too_big)) number = too_big ? -1 : n;
        // The three separator characters; a line end among them ends the
        // line with an empty text.
        bool ended = false;
        for (int i = 0; i < 3 && !ended; ++i) {
            int c = dstream_getc(s);
            ended = c < 0 || c == '\n';
        }
        long start = p->used;
        if (!ended) scan_text(s, p);
        put(p, 0);
        if (number < 0 || number > MSG_NUMBER_MAX) continue; // no entry for a number outside the table's range
        int index = static_cast<int>(number);
        if (index > p->largest) p->largest = index;
        if (p->texts != nullptr && index < p->count && start < p->pool_size) p->texts[index] = p->pool + start;
    }
}

bool scan_file(const char *path, Pass *p) {
    DosStream *s = dstream_open(path, "r");
    if (s == nullptr) return false;
    run_pass(s, p);
    bool failed = dstream_error(s);
    dstream_close(s);
    return !failed;
}

} // namespace

const MessageTable *msg_load(const char *path) {
    Pass count{nullptr, nullptr, 0, 0, 0, -1};
    if (!scan_file(path, &count)) return nullptr;

    // Both blocks get at least one unit so that an empty file still loads as
    // an empty table.
    MessageTable table{};
    table.count = count.largest + 1;
    table.pool_size = count.used;
    table.pool = static_cast<char *>(mem_alloc(static_cast<std::size_t>(count.used > 0 ? count.used : 1)));
    table.texts = mem_new_array<char *>(static_cast<std::size_t>(table.count > 0 ? table.count : 1));
    if (table.pool == nullptr || table.texts == nullptr) {
        mem_free(table.pool);
        mem_free(table.texts);
        return nullptr;
    }

    Pass copy{table.pool, table.texts, table.pool_size, table.count, 0, -1};
    // The file may have changed between the passes; the pass never writes
    // past the counted blocks, and a changed size is treated as a failure.
    if (!scan_file(path, &copy) || copy.used != count.used || copy.largest != count.largest) {
        mem_free(table.pool);
        mem_free(table.texts);
        return nullptr;
    }

    msg_unload();
    loaded = table;
    have_table = true;
    return &loaded;
}

const char *msg_text(int number) {
    if (!have_table || number < 0 || number >= loaded.count || loaded.texts[number] == nullptr) return "";
    return loaded.texts[number];
}

const MessageTable *msg_table() { return have_table ? &loaded : nullptr; }

namespace {
struct RuntimeText {
    int number; // -1 = free
    char text[MSG_RUNTIME_LEN];
};
RuntimeText runtime_texts[MSG_RUNTIME_SLOTS] = {{-1, {}}, {-1, {}}, {-1, {}}, {-1, {}},
                                                {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}};
static_assert(MSG_RUNTIME_SLOTS == 8, "initialiser above has one row per slot");

void runtime_texts_clear() {
    for (RuntimeText &r : runtime_texts) r.number = -1;
}
} // namespace

int msg_set_text(int number, const char *text) {
    if (!have_table || number < 0 || number >= loaded.count) return -1;
    RuntimeText *slot = nullptr;
    for (RuntimeText &r : runtime_texts)
        if (r.number == number) slot = &r;
    for (RuntimeText &r : runtime_texts)
        if (!slot && r.number < 0) slot = &r;
    if (!slot) return -1;
    slot->number = number;
    std::snprintf(slot->text, sizeof slot->text, "%s", text ? text : "");
    loaded.texts[number] = slot->text;
    return 0;
}

void msg_unload() {
    if (!have_table) return;
    mem_free(loaded.pool);
    mem_free(loaded.texts);
    loaded = MessageTable{};
    runtime_texts_clear();
    have_table = false;
}

int msg_plain(const char *text, char *out, int size, bool trim) {
    if (size <= 0) return 0;
    int n = 0;
    for (const char *p = text ? text : ""; *p && n < size - 1; ++p) {
        if (*p == 27) {
            if (!p[1]) break;
            ++p;                                                    // the escape's letter
            if ((*p == '&' || *p == '=' || *p == '|') && p[1]) ++p; // and its operand
            continue;
        }
        if (trim && n == 0 && *p == ' ') continue;
        out[n++] = *p;
    }
    while (trim && n > 0 && out[n - 1] == ' ') --n;
    out[n] = 0;
    return n;
}
