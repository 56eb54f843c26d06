// basis_block - field places of the block of a NODE_FILTER node, which hangs
// under every transformed trace: filter label, energies, cost and the list of
// packets the trace holds. The analysis code fills it; the panel, the dump and
// the file code read it. Little-endian, byte for byte as saved.
#pragma once
#include <cstdint>

inline constexpr int BASIS_TAG = 2; // 8: the letter W
inline constexpr uint8_t BASIS_TAG_VALUE = 0x57;
inline constexpr int BASIS_LABEL = 3; // 6 bytes, zero-terminated filter label
inline constexpr int BASIS_LABEL_LEN = 6;
inline constexpr int BASIS_ENERGY = 9;         // float32: total energy of the listed packets
inline constexpr int BASIS_COST = 13;          // float32: total cost (shown as the entropy)
inline constexpr int BASIS_SUBSET_ENERGY = 17; // float32: energy of the selected coefficients
inline constexpr int BASIS_COUNT = 21;         // 16: packet count K
inline constexpr int BASIS_ENTRIES = 23;       // K entries of 14 bytes
inline constexpr int BASIS_ENTRY_SIZE = 14;

// BasisEntry fields, relative to the entry.
inline constexpr int BENTRY_FLAGS = 0;     // 16: bit 0 chosen for a user-built basis
inline constexpr int BENTRY_LEVEL = 2;     // 16
inline constexpr int BENTRY_FREQUENCY = 4; // 16
inline constexpr int BENTRY_FIRST = 6;     // 16: first sample index = frequency x packet length
inline constexpr int BENTRY_LAST = 8;      // 16: first + packet length - 1
inline constexpr int BENTRY_COST = 10;     // float32

// Block size for K packets.
constexpr int basis_block_size(int packets) { return BASIS_ENTRIES + BASIS_ENTRY_SIZE * packets; }
// Packets a block of size bytes really holds: the stored count, kept within the block.
inline int basis_packets(const uint8_t *block, int size) {
    int stored = static_cast<int16_t>(block[BASIS_COUNT] | (block[BASIS_COUNT + 1] << 8));
    int room = size >= BASIS_ENTRIES ? (size - BASIS_ENTRIES) / BASIS_ENTRY_SIZE : 0;
    return stored < 0 ? 0 : stored < room ? stored : room;
}
