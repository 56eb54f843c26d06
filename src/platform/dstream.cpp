// Buffered streams over DOS handles.
//
// A stream reads or writes, never both. Text mode differs from binary mode
// only on reading, where carriage returns are dropped; lines are written with
// a bare line feed either way. Writes collect in the buffer and go out through
// dos_write when it fills, on flush and on close, so an injected write failure
// reaches the stream at one of those points and stays in its error flag.
// A "w" stream writes a replacement of its file, put in place at close only
// when no write failed.
#include "dos.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr int BUFFER_BYTES = 4096;

} // namespace

struct DosStream {
    int handle = -1;
    bool writing = false;
    bool replacing = false; // "w": the handle is a replacement (dos_replace_open)
    bool text = false;
    bool eof = false;
    bool error = false;
    int unget = -1;       // pushed-back byte, -1 = none
    int pos = 0, len = 0; // reading: next byte and bytes held; writing: len = bytes held
    unsigned char buf[BUFFER_BYTES];
};

namespace {

bool fill(DosStream *s) {
    long got = dos_read(s->handle, s->buf, BUFFER_BYTES);
    if (got < 0) {
        s->error = true;
        return false;
    }
    s->pos = 0;
    s->len = static_cast<int>(got);
    if (got == 0) s->eof = true;
    return got > 0;
}

int put_bytes(DosStream *s, const char *p, std::size_t n) {
    if (!s || !s->writing || s->error) return -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (s->len == BUFFER_BYTES && dstream_flush(s) != 0) return -1;
        s->buf[s->len++] = static_cast<unsigned char>(p[i]);
    }
    return 0;
}

} // namespace

DosStream *dstream_open(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    char kind = mode[0];
    bool binary = false;
    for (const char *m = mode + 1; *m; ++m) {
        if (*m == 'b')
            binary = true;
        else if (*m != 't')
            return nullptr;
    }
    int h;
    if (kind == 'r') {
        h = dos_open(path, DOS_READ);
    } else if (kind == 'w') {
        h = dos_replace_open(path);
    } else if (kind == 'a') {
        h = dos_open(path, DOS_WRITE);
        if (h == DOS_ERR_NOT_FOUND) h = dos_create(path);
        if (h >= 0 && dos_seek(h, 0, DOS_SEEK_END) < 0) {
            dos_close(h);
            return nullptr;
        }
    } else {
        return nullptr;
    }
    if (h < 0) return nullptr;
    auto *s = new (std::nothrow) DosStream;
    if (!s) {
        dos_close(h);
        return nullptr;
    }
    s->handle = h;
    s->writing = kind != 'r';
    s->replacing = kind == 'w';
    s->text = !binary;
    return s;
}

int dstream_getc(DosStream *s) {
    if (!s || s->writing) return -1;
    if (s->unget >= 0) {
        int c = s->unget;
        s->unget = -1;
        return c;
    }
    for (;;) {
        if (s->pos >= s->len && (s->eof || s->error || !fill(s))) return -1;
        int c = s->buf[s->pos++];
        if (s->text && c == '\r') continue;
        return c;
    }
}

int dstream_ungetc(DosStream *s, int c) {
    if (!s || s->writing || c < 0 || c > 255 || s->unget >= 0) return -1;
    s->unget = c;
    s->eof = false;
    return c;
}

int dstream_putc(DosStream *s, int c) {
    char ch = static_cast<char>(c);
    return put_bytes(s, &ch, 1);
}

int dstream_puts(DosStream *s, const char *text) {
    if (!text) return -1;
    return put_bytes(s, text, std::strlen(text));
}

int dstream_printf(DosStream *s, const char *fmt, ...) {
    if (!s || !fmt) return -1;
    char small[256];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) return -1;
    if (static_cast<std::size_t>(n) < sizeof small)
        return put_bytes(s, small, static_cast<std::size_t>(n)) == 0 ? n : -1;
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    return put_bytes(s, big.data(), static_cast<std::size_t>(n)) == 0 ? n : -1;
}

int dstream_flush(DosStream *s) {
    if (!s) return -1;
    if (!s->writing) return 0;
    if (s->error) return -1;
    if (s->len > 0) {
        long put = dos_write(s->handle, s->buf, s->len);
        s->len = 0;
        if (put < 0) {
            s->error = true;
            return -1;
        }
    }
    return 0;
}

static int finish(DosStream *s, bool keep) {
    if (!s) return -1;
    int rc = 0;
    if (s->writing && keep && dstream_flush(s) != 0) rc = -1;
    if (s->writing && s->error) rc = -1;
    if (s->replacing) {
        if (rc == 0 && keep) {
            if (dos_replace_commit(s->handle) != 0) rc = -1;
        } else {
            dos_replace_abort(s->handle);
        }
    } else if (dos_close(s->handle) != 0) {
        rc = -1;
    }
    delete s;
    return rc;
}

int dstream_close(DosStream *s) { return finish(s, true); }

int dstream_cancel(DosStream *s) { return finish(s, false); }

bool dstream_eof(DosStream *s) { return s && s->eof && s->unget < 0 && s->pos >= s->len; }

bool dstream_error(DosStream *s) { return s && s->error; }
