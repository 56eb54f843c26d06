// basis - the BasisBlock of transformed traces, bases built by hand, and the
// energy statistics of transformed traces.
//
// Block layout (data/basis_block.h): zero word, tag W, 6-byte label, total
// energy, total cost, subset energy (float32 each), packet count K, then K
// entries of 14 bytes (flags, level, frequency, first, last, cost).
#pragma once
#include <cstdint>

#include "data/dataset.h"

// One BasisEntry, unpacked.
struct BasisEntry {
    uint16_t flags; // BASIS_CHOSEN: picked for a user-built basis
    int16_t level;
    int16_t frequency;
    int16_t first; // first sample of the packet in the trace
    int16_t last;  // last sample, inclusive
    float cost;
};

inline constexpr uint16_t BASIS_CHOSEN = 0x0001;
inline constexpr uint16_t BASIS_USER_FLAGS = 0x0514; // a basis trace built by hand (no best mark)

// Where a trace's BasisBlock is.
struct BasisRef {
    int node;       // the NODE_FILTER child, -1 when none
    uint8_t *block; // its block (loaded), nullptr when none
    int size;       // block bytes
    int packets;    // entries the block really holds
};

// --- the block -----------------------------------------------------------------------
// Finds and loads the NODE_FILTER child of trace. Returns its node index, or
// -1 with ref->node = -1 and ref->block = nullptr.
int basis_find(DataSet *ds, int trace, BasisRef *ref);
// Entry i (0 .. packets-1) of a block.
BasisEntry basis_entry_get(const uint8_t *block, int i);
void basis_entry_put(uint8_t *block, int i, const BasisEntry &entry);
// The label field as text (at most 5 characters) into out[6].
void basis_label(const uint8_t *block, char *out);

// --- statistics (float32 running sums of c x c, each term rounded first) -------------
// Energy of the trace's values; -1 when the trace cannot be loaded.
float trace_energy(DataSet *ds, int trace);
// Energy of samples[first .. end-1].
float segment_energy(const double *samples, int first, int end);
// Energy of the trace's segments; -1 when the trace cannot be loaded.
float subset_energy(DataSet *ds, int trace);
// Stores subset_energy in the BasisBlock of every trace that has segments and one.
void update_subset_energies(DataSet *ds);
// n / (samples in segments); 0 without segments; -1 when the trace cannot be loaded.
float compression_ratio(DataSet *ds, int trace);

// --- bases built by hand -----------------------------------------------------------
// Chooses or unchooses the packet of level trace `trace` that holds `sample`.
// Choosing is refused (-1, nothing changes) when a chosen packet of a
// neighbouring level trace overlaps it. 0 when done or when the trace is not a
// level trace with a BasisBlock.
int basis_choose(DataSet *ds, int trace, int sample);
// Builds one basis trace from the chosen packets of the run of traces first ..
// last. 0 (also when nothing is chosen), or -1 when the chosen packets do not
// cover the trace exactly or the trace cannot be made (chosen bits stay).
// A cover that does not fit is reported (analysis_report) with the message below.
inline constexpr int MSG_BASIS_NOT_COVERED = 458;
int basis_build(DataSet *ds, int first, int last);
// Cuts the traces into runs of level traces and builds each run; renumbers.
// 0, or -1 when a run failed (the others are built).
int basis_build_all(DataSet *ds);
// Clears the chosen bit of every entry of every BasisBlock.
void basis_clear_chosen(DataSet *ds);
