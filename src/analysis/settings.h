// settings - what a run of the engine is asked to do: the filter, the
// decomposition depth, the selection rule with its share, and the
// reconstruction options. The program holds one record for the run and
// passes it to every engine call that needs it; rvltool fills one from its
// options.
#pragma once
#include <cstdint>

// Selection rules.
inline constexpr int16_t RULE_ENERGY = 0;    // keep a share of the energy (key E)
inline constexpr int16_t RULE_COUNT = 1;     // keep a share of the coefficients (key C)
inline constexpr int16_t RULE_THRESHOLD = 2; // keep runs above a share of the largest square (key T)

// Reconstruction options.
inline constexpr uint16_t RECONSTRUCT_REPLACE = 0x0001;   // delete earlier reconstructions first
inline constexpr uint16_t RECONSTRUCT_KEPT_ONLY = 0x0002; // use the kept coefficients only

inline constexpr int16_t ANALYSIS_MAX_LEVELS = 8;

struct AnalysisSettings {
    int16_t filter;          // index 0..16 of the built-in filter (filter_label)
    int16_t levels;          // upper bound on the decomposition depth, 1..ANALYSIS_MAX_LEVELS
    int16_t selection_rule;  // RULE_ENERGY, RULE_COUNT or RULE_THRESHOLD
    float energy_share;      // rule RULE_ENERGY: per cent, 0..100
    float count_share;       // rule RULE_COUNT: per cent, 0..100
    float threshold;         // rule RULE_THRESHOLD: per cent, 0..100
    uint16_t reconstruction; // RECONSTRUCT_* bits
};

// What a run starts with.
inline constexpr AnalysisSettings ANALYSIS_SETTINGS_DEFAULT = {
    .filter = 1,
    .levels = ANALYSIS_MAX_LEVELS,
    .selection_rule = RULE_ENERGY,
    .energy_share = 90.0f,
    .count_share = 90.0f,
    .threshold = 10.0f,
    .reconstruction = RECONSTRUCT_REPLACE | RECONSTRUCT_KEPT_ONLY,
};
