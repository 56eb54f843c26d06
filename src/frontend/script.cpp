// script - parsing and feeding the headless runner's script.
#include "frontend/script.h"

#include "frontend/frontend.h"
#include "frontend/keymap.h"
#include "platform/bios_kbd.h"
#include "platform/clock.h"
#include "platform/mouse_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr long SCRIPT_MAX_COUNT = 100000000; // idle and wait counts
// Small enough that script_pump can narrow positions to int without loss.
constexpr long SCRIPT_MAX_PIXEL = 32767;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

const char *skip_blanks(const char *p) {
    while (is_blank(*p)) p++;
    return p;
}

// The next blank-delimited word of p, advancing p.
std::string next_word(const char **p) {
    // At the end of the text this yields an empty word, which callers treat as a missing argument.
    // *p is left on the blank after the word, not past it; the type command relies on that to drop
    // exactly one separator.
    const char *s = skip_blanks(*p);
    const char *e = s;
    while (*e && !is_blank(*e)) e++;
    *p = e;
    return std::string(s, e);
}

// Accepts plain decimal from 0 to hi. Signs are refused up front because strtol would take them;
// errno catches overflow and the check on *end catches trailing characters such as "12x". *out is
// untouched on failure.
bool parse_count(const std::string &w, long hi, long *out) {
    if (w.empty() || w[0] == '-' || w[0] == '+') return false;
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(w.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > hi) return false;
    *out = v;
    return true;
}

int syntax(char *err, std::size_t n, int line_no, const char *what, const std::string &arg) {
    std::snprintf(err, n, "line %d: %s%s%s%s", line_no, what, arg.empty() ? "" : " \"", arg.c_str(),
                  arg.empty() ? "" : "\"");
    return SCRIPT_ERR_SYNTAX;
}

// Decodes UTF-8 text into the keystrokes of its PC characters; false with the
// offending piece in *bad when a character has no CP437 form.
bool type_codes(const char *text, std::vector<uint16_t> *codes, std::string *bad) {
    for (const char *p = text; *p;) {
        const char *start = p;
        uint32_t cp = 0;
        const bool ok = utf8_next(&p, &cp);
        const uint8_t ch = ok ? cp437_from_unicode(cp) : 0;
        // A malformed sequence arrives here with ch 0 and fails like an unmapped character. Of the
        // control characters only tab may be typed.
        if (ch == 0 || (cp < 0x20 && cp != '\t')) {
            *bad = std::string(start, p);
            return false;
        }
        codes->push_back(keymap_char_code(ch));
    }
    return true;
}

} // namespace

int script_parse_line(const char *line, int line_no, ScriptCommand *c, char *err, std::size_t n) {
    *c = ScriptCommand{};
    // Kept in the command because a failing shot is reported by line long after parsing.
    c->line = line_no;
    std::string buf(line);
    while (!buf.empty() && (buf.back() == '\n' || buf.back() == '\r')) buf.pop_back();
    // p points into buf, so buf must not change from here on; the same holds for r and rest below.
    const char *p = skip_blanks(buf.c_str());
    // '#' starts a comment only as the first non-blank character; later in a line it is ordinary
    // text.
    if (*p == '\0' || *p == '#') return 1;
    const std::string cmd = next_word(&p);
    if (cmd == "type") {
        // The text is the rest of the line after one separating blank, kept as is.
        if (is_blank(*p)) p++;
        // Only the first blank was dropped, so "type" followed by two blanks and "ab" gives three
        // keystrokes, the first a space. Trailing blanks are typed too.
        if (*p == '\0') return syntax(err, n, line_no, "type needs text", "");
        std::string bad;
        if (!type_codes(p, &c->codes, &bad)) return syntax(err, n, line_no, "type: no PC character for", bad);
        c->op = SCRIPT_TYPE;
        return SCRIPT_OK;
    }
    // Every other command is words; trailing blanks do not count.
    std::string rest(skip_blanks(p));
    while (!rest.empty() && is_blank(rest.back())) rest.pop_back();
    const char *r = rest.c_str();
    if (cmd == "key") {
        const std::string name = next_word(&r);
        // Anything but blanks left after the expected words is an error; the commands below test
        // for it the same way.
        if (name.empty() || *skip_blanks(r)) return syntax(err, n, line_no, "key wants one key name", rest);
        const uint16_t code = keymap_parse_name(name.c_str());
        if (code == 0) return syntax(err, n, line_no, "unknown key name", name);
        c->op = SCRIPT_KEY;
        c->codes.push_back(code);
        return SCRIPT_OK;
    }
    if (cmd == "code") {
        const std::string w = next_word(&r);
        // A length of 3 to 6 means "0x" and one to four digits, so the value cannot exceed 0xFFFF
        // and the conversion below needs no overflow check.
        const bool hex = w.size() >= 3 && w.size() <= 6 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X') &&
                         w.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
        const long v = hex ? std::strtol(w.c_str() + 2, nullptr, 16) : 0;
        // Code 0 is refused because the keymap uses it for "no key".
        if (!hex || v == 0 || *skip_blanks(r))
            return syntax(err, n, line_no, "code wants a key code 0x0001 to 0xFFFF, not", rest);
        c->op = SCRIPT_KEY;
        c->codes.push_back(static_cast<uint16_t>(v));
        return SCRIPT_OK;
    }
    if (cmd == "mouse") {
        const std::string what = next_word(&r);
        if (what == "move") {
            const std::string xs = next_word(&r), ys = next_word(&r);
            // A missing X or Y is an empty word, which parse_count rejects, so no separate test is
            // needed.
            if (!parse_count(xs, SCRIPT_MAX_PIXEL, &c->x) || !parse_count(ys, SCRIPT_MAX_PIXEL, &c->y) ||
                *skip_blanks(r))
                return syntax(err, n, line_no, "mouse move wants two pixel positions X Y, not", rest);
            c->op = SCRIPT_MOUSE_MOVE;
            return SCRIPT_OK;
        }
        if (what == "press" || what == "release") {
            const std::string b = next_word(&r);
            if ((b != "left" && b != "right") || *skip_blanks(r))
                return syntax(err, n, line_no, "mouse press/release wants left or right, not", rest);
            c->op = what == "press" ? SCRIPT_MOUSE_PRESS : SCRIPT_MOUSE_RELEASE;
            c->x = b == "left" ? 0 : 1;
            return SCRIPT_OK;
        }
        return syntax(err, n, line_no, "mouse wants move, press or release, not", rest);
    }
    if (cmd == "idle" || cmd == "wait") {
        const std::string w = next_word(&r);
        if (!parse_count(w, SCRIPT_MAX_COUNT, &c->x) || *skip_blanks(r))
            return syntax(err, n, line_no, cmd == "idle" ? "idle wants a count, not" : "wait wants hundredths, not",
                          rest);
        c->op = cmd == "idle" ? SCRIPT_IDLE : SCRIPT_WAIT;
        return SCRIPT_OK;
    }
    if (cmd == "close") {
        if (!rest.empty()) return syntax(err, n, line_no, "close takes nothing, not", rest);
        c->op = SCRIPT_CLOSE;
        return SCRIPT_OK;
    }
    if (cmd == "shot") {
        if (rest.empty()) return syntax(err, n, line_no, "shot wants a file name", "");
        c->op = SCRIPT_SHOT;
        // The name is the whole rest of the line, so it may contain blanks.
        c->text = rest;
        return SCRIPT_OK;
    }
    return syntax(err, n, line_no, "unknown command", cmd);
}

int script_load_text(const char *name, const char *text, Script *s, char *err, std::size_t n) {
    *s = Script{};
    s->path = name;
    int line_no = 0;
    for (const char *p = text; *p;) {
        // A last line without a newline is still parsed: e is then null and p moves to the
        // terminating zero, which ends the loop.
        const char *e = std::strchr(p, '\n');
        const std::string line = e ? std::string(p, e) : std::string(p);
        p = e ? e + 1 : p + line.size();
        // Blank and comment lines count too, so messages match the numbering of the file.
        line_no++;
        ScriptCommand c;
        char msg[300];
        const int rc = script_parse_line(line.c_str(), line_no, &c, msg, sizeof msg);
        if (rc == SCRIPT_ERR_SYNTAX) {
            std::snprintf(err, n, "%s: %s", name, msg);
            return SCRIPT_ERR_SYNTAX;
        }
        if (rc == SCRIPT_OK) s->commands.push_back(std::move(c));
    }
    return SCRIPT_OK;
}

int script_load(const char *path, Script *s, char *err, std::size_t n) {
    std::FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::snprintf(err, n, "%s: cannot read the script", path);
        return SCRIPT_ERR_OPEN;
    }
    std::string text;
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
    // The error flag has to be read before fclose, after which the stream is gone.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        std::snprintf(err, n, "%s: cannot read the script", path);
        return SCRIPT_ERR_OPEN;
    }
    // The parser takes a C string and would stop at a zero byte, silently dropping the commands
    // after it.
    if (text.find('\0') != std::string::npos) {
        std::snprintf(err, n, "%s: not a text file", path);
        return SCRIPT_ERR_SYNTAX;
    }
    return script_load_text(path, text.c_str(), s, err, n);
}

void script_idle_tick(Script *s) {
    // Tells the next waiting pump that this idle call is already counted, so it does not count it
    // again.
    s->ticked = true;
    if (s->idle_left > 0) s->idle_left--;
}

int script_pump(Script *s, bool waiting, int (*shot)(const char *path), char *err, std::size_t n) {
    // Returns before touching ticked or the counters, so a pump that cannot run commands uses up
    // nothing.
    if (!waiting || bios_kbd_count() > 0) return SCRIPT_RUNNING;
    // A wait for a key outside the main loop (the banner) makes no idle
    // calls; a waiting pump without one in between counts as one, so an
    // idle count never stalls the run.
    const bool ticked = s->ticked;
    s->ticked = false;
    // With idle_left 3 and no idle calls in between, three waiting pumps count 2, 1, 0, and the
    // third goes on to the next command at once.
    if (s->idle_left > 0 && !ticked) s->idle_left--;
    if (s->idle_left > 0) return SCRIPT_RUNNING;
    if (s->wait_left > 0) {
        // One hundredth per pump lets the program react to each clock step instead of seeing one
        // jump.
        clock_advance(1);
        s->wait_left--;
        return SCRIPT_RUNNING;
    }
    while (s->next < s->commands.size()) {
        // The reference stays good after s->next moves on, since the command list does not change
        // while running.
        const ScriptCommand &c = s->commands[s->next];
        switch (c.op) {
        case SCRIPT_KEY:
            bios_kbd_push(c.codes[0]);
            s->next++;
            return SCRIPT_RUNNING;
        case SCRIPT_TYPE:
            // One character per pump, with type_pos keeping the place; next moves on only after
            // the last. The parser refuses empty text, so there is a code to take.
            bios_kbd_push(c.codes[s->type_pos++]);
            if (s->type_pos >= c.codes.size()) {
                s->type_pos = 0;
                s->next++;
            }
            return SCRIPT_RUNNING;
        case SCRIPT_MOUSE_MOVE:
            mouse_host_move(static_cast<int>(c.x), static_cast<int>(c.y));
            s->next++;
            return SCRIPT_RUNNING;
        case SCRIPT_MOUSE_PRESS:
        case SCRIPT_MOUSE_RELEASE:
            mouse_host_button(static_cast<int>(c.x), c.op == SCRIPT_MOUSE_PRESS);
            s->next++;
            return SCRIPT_RUNNING;
        case SCRIPT_IDLE:
            s->next++;
            s->idle_left = c.x;
            // A count of 0 costs no pump: the loop goes straight on to the next command.
            if (s->idle_left > 0) return SCRIPT_RUNNING;
            break;
        case SCRIPT_WAIT:
            s->next++;
            if (c.x > 0) {
                clock_advance(1);
                // The first hundredth passed just above, so "wait 3" leaves 2 for later pumps and
                // the following command runs on the fourth.
                s->wait_left = c.x - 1;
                return SCRIPT_RUNNING;
            }
            break;
        case SCRIPT_CLOSE:
            s->next++;
            frontend_request_quit();
            return SCRIPT_RUNNING;
        case SCRIPT_SHOT:
            // Stepped over before the attempt, so a failed shot is not retried if pumping
            // continues. A successful one does not hand control back: the next command runs in the
            // same pump.
            s->next++;
            if (shot(c.text.c_str()) != 0) {
                std::snprintf(err, n, "%s: line %d: cannot write \"%s\"", s->path.c_str(), c.line, c.text.c_str());
                return SCRIPT_SHOT_FAILED;
            }
            break;
        default:
            s->next++;
            break;
        }
    }
    // After a final keystroke this is reached only at a later pump, once the program has taken the
    // key and waits again.
    return SCRIPT_ENDED;
}
