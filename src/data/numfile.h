// numfile - foreign files: number files (text, one-byte and two-byte values)
// read and written, and the counts worksheet written.
//
// A number file is cut into rows by IMPORTPARAM (the data set's context):
// signed or unsigned values, header bytes skipped, row length, sample limit.
// Text values are decimal integers separated by white space; the file ends at
// its end or at the first item that is not a number.
#pragma once
#include "data/dataset.h"

inline constexpr int NUMFILE_OK = 0;
inline constexpr int NUMFILE_ERR = -1;
inline constexpr int NUMFILE_SHORT = 1;      // memory ran out: the rows read so far were kept
inline constexpr int NUMFILE_ERR_WRITE = -3; // worksheet record not written
inline constexpr int NUMFILE_ERR_WIDE = -4;  // worksheet: a row past WKS_MAX_TRACES; nothing written
// A worksheet has 256 columns and the counts start in column 3: rows 0 .. 252.
inline constexpr int WKS_MAX_TRACES = 253;
inline constexpr int NUMFILE_MAX_ROW = 4096; // values per imported row
inline constexpr int NUMFILE_MAX_ROWS = 4097;

// Fills ds (which has no tree yet, ds->file open on the number file of kind
// ds->spec.kind 1, 2, 4 or 5) with one trace per row; renumbers, runs the
// statistics and sets the view's scale to the data-set range. 0, 1 when memory
// ran out after the first row (those rows kept), -1 (no value, unreadable, no
// memory for the first row) with the tree freed.
int number_file_read(DataSet *ds);
// How number_file_read takes a large text file (at least least_bytes of
// text): read in chunks of about chunk_bytes (0: the serial reader only),
// counted and converted straight into the rows' blocks side by side on
// `threads` threads (0: as many as there are idle processors). The rows are the
// same either way. chunk_bytes < 0 restores the defaults (512 KB chunks,
// files from 1 MB on).
void number_file_split(long chunk_bytes, int threads, long least_bytes);
// Whether text is scanned with the AVX-512 instructions (the default where
// the processor has them, unless the environment's RVL_SIMD names another
// code path) or with the narrower ones only; the values are the same either
// way. Returns the choice in force: false where the processor lacks them.
bool number_file_wide(bool on);
// Writes the traces of ds row after row to the path of its spec in kind 1, 2,
// 4 or 5 (each row padded with 0 to the view's column count). 0 or -1.
//
// Kind 5 is a numpy array file (.npy, version 1.0): a C-order float64 array
// of shape (rows, columns) holding the values the text export writes. Read,
// such a file holds a 1-D or 2-D array of integers (1, 2, 4 or 8 bytes,
// signed or not) or floats (4 or 8 bytes), either byte order, C order: a 2-D
// array gives one row per array row (at most 4,096 values), a 1-D array is
// one stream of values cut by the row length as a number file is; the sample
// limit and the row count limit hold as for every import, and the signed
// setting is not used. Floats are rounded to the nearest integer; a value
// that is not a number or lies outside 32 bits refuses the file.
int number_file_write(DataSet *ds);
// Writes the counts worksheet of ds to the path of its spec. 0, -1 when the
// file cannot be created, -3 when a record cannot be written (the part
// written stays on disk), NUMFILE_ERR_WIDE (no file touched) when a trace's
// row is WKS_MAX_TRACES or more.
int counts_sheet_write(DataSet *ds);
