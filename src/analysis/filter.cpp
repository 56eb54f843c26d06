// The built-in filter tables and the label rule.
//
// Low-pass tables h[0..L-1]. The Daubechies rows are the extremal-phase
// (minimum-phase) filters with L/2 vanishing moments, energy at the start of
// the table, each value the double nearest the exact spectral factorisation
// (tools/filterfile/daubechies.py computes them at 60 digits; D2 and D4 keep
// their written values, below). The Beylkin,
// Coifman and Vaidyanathan rows are the published values unchanged; the
// Vaidyanathan filter is a numerical design whose low-pass sum is
// 1.4142135566 rather than sqrt(2), and it is used as it is.
//
// The high-pass tables are derived at compile time by g[k] = (-1)^k h[L-1-k]:
// negation is exact, so they equal that rule bit for bit.
#include "analysis/filter.h"

#include <array>

#include "platform/mem.h"

namespace {

// The array size is part of the contract: it has to equal the length written in this table's
// FILTERS row. Here the largest value, 0.6998, sits at index 2, the row's shift.
constexpr std::array<double, 18> B18_LOW = {
    0.09930576537435393,  0.4242153608129614,    0.6998252140566005,    0.4497182511494687,    -0.1109275983482343,
    -0.2644972314463848,  0.02690030880369032,   0.15553873187709377,   -0.01752074626652965,  -0.08854363062292485,
    0.019679866044322123, 0.04291638727419228,   -0.01746040869602883,  -0.014365807968852612, 0.01004041184463199,
    0.001484234782472346, -0.002736031626258606, 0.0006404853285212454,
};
// The weight sits towards the end in this short table: the largest value, 0.7457, is at index 4 of
// 0 to 5, hence a shift of 4 for only six taps.
constexpr std::array<double, 6> C6_LOW = {
    0.038580777747886756, -0.1269691253962052, -0.07716155549577351,
    0.6074916413856841,   0.7456875589344343,  0.2265842651970686,
};
constexpr std::array<double, 12> C12_LOW = {
    0.016387336463179785, -0.04146493678196648,  -0.06737255472229989,   0.38611006682309296,
    0.8127236354496061,   0.4170051844237776,    -0.0764885990782646,    -0.05943441864647125,
    0.02368017194687675,  0.0056114348193659885, -0.0018232088709100992, -0.0007205494453681151,
};
constexpr std::array<double, 18> C18_LOW = {
    -0.0037935128643778763, 0.007782596425670787,    0.023452696142119103,  -0.06577191128143123,
    -0.06112339000295569,   0.4051769024096168,      0.7937772226256203,    0.4284834763776187,
    -0.07179982161917059,   -0.08230192710632028,    0.03455502757334447,   0.0158805448636159,
    -0.00900797613673229,   -0.0025745176881279697,  0.0011175187708269618, 0.0004662169598201441,
    -7.098330250570493e-05, -3.4599773197402695e-05,
};
constexpr std::array<double, 24> C24_LOW = {
    0.0008923136682202758, -0.0016294920131108492, -0.007346166327656235,   0.016068943964069236,
    0.026682300155628804,  -0.08126669968031307,   -0.056077313316471956,   0.41530840703043015,
    0.7822389309204988,    0.43438605649146844,    -0.06662747426300075,    -0.09622044203356371,
    0.03933442712291321,   0.025082261845146937,   -0.01521173152723915,    -0.005658286685946038,
    0.0037514361569249027, 0.0012665619286795187,  -0.0005890207568114378,  -0.00025997455231942175,
    6.233903386576463e-05, 3.1229876078043364e-05, -3.2596804448576133e-06, -1.7849845586999338e-06,
};
constexpr std::array<double, 30> C30_LOW = {
    -0.00021208086333630684, 0.00035858967725569866,  0.0021782363048412847,  -0.0041593587816039935,
    -0.010131117538045594,   0.023408156761592795,    0.028168029062141497,   -0.09192001054880643,
    -0.052043163216237746,   0.42156620672876544,     0.7742896037402845,     0.43799162622836413,
    -0.062035963905608976,   -0.10557420870583535,    0.04128920874073417,    0.032683574283249535,
    -0.019761779011723962,   -0.009164231153046227,   0.00676418541866332,    0.002433373209224054,
    -0.0016628637690858136,  -0.0006381312961513776,  0.00030225951979184073, 0.00014054114890107723,
    -4.134048449195686e-05,  -2.1315014062244917e-05, 3.7345967496715605e-06, 2.0638063902331633e-06,
    -1.6740829374930066e-07, -9.515791704682936e-08,
};
// D2 and D4 as the filter library writes them (the double nearest each
// written decimal; 0.83651630373780805 is one unit above the double nearest
// the exact factorisation).
constexpr std::array<double, 2> D2_LOW = {
    0.70710678118654757,
    0.70710678118654757,
};
// The largest value is at index 1. In the mirrored table it moves to index 4 - 1 - 1 = 2 and keeps
// its sign, because 2 is even.
constexpr std::array<double, 4> D4_LOW = {
    0.48296291314453416,
    0.83651630373780805,
    0.22414386804201339,
    -0.12940952255126037,
};
constexpr std::array<double, 6> D6_LOW = {
    0.33267055295008263,  0.8068915093110925,   0.45987750211849154,
    -0.13501102001025458, -0.08544127388202666, 0.03522629188570953,
};
constexpr std::array<double, 8> D8_LOW = {
    0.2303778133088965,   0.7148465705529157,   0.6308807679298589, -0.027983769416859854,
    -0.18703481171909309, 0.030841381835560764, 0.0328830116668852, -0.010597401785069032,
};
constexpr std::array<double, 10> D10_LOW = {
    0.16010239797419293,   0.6038292697971896,  0.7243085284377729,    0.13842814590132074,   -0.24229488706638203,
    -0.032244869584638375, 0.07757149384004572, -0.006241490212798274, -0.012580751999081999, 0.0033357252854737712,
};
constexpr std::array<double, 12> D12_LOW = {
    0.11154074335010947,  0.49462389039845306,   0.7511339080210954,   0.31525035170919763,
    -0.22626469396543983, -0.12976686756726194,  0.09750160558732304,  0.027522865530305727,
    -0.03158203931748603, 0.0005538422011614961, 0.004777257510945511, -0.0010773010853084796,
};
constexpr std::array<double, 14> D14_LOW = {
    0.07785205408500918,  0.3965393194819173,    0.7291320908462351,     0.4697822874051931,     -0.14390600392856498,
    -0.22403618499387498, 0.07130921926683026,   0.08061260915108308,    -0.03802993693501441,   -0.01657454163066688,
    0.01255099855609984,  0.0004295779729213665, -0.0018016407040474908, 0.00035371379997452024,
};
constexpr std::array<double, 16> D16_LOW = {
    0.05441584224310401,   0.31287159091429995,     0.6756307362972898,    0.5853546836542067,
    -0.015829105256349306, -0.2840155429615469,     0.0004724845739132828, 0.12874742662047847,
    -0.017369301001807547, -0.044088253930794755,   0.013981027917398282,  0.008746094047405777,
    -0.004870352993451574, -0.00039174037337694705, 0.0006754494064505693, -0.00011747678412476953,
};
constexpr std::array<double, 18> D18_LOW = {
    0.038077947363878345,   0.24383467461259034,    0.6048231236901112,    0.6572880780513005,   0.13319738582500756,
    -0.2932737832791749,    -0.09684078322297646,   0.14854074933810638,   0.03072568147933338,  -0.06763282906132997,
    0.00025094711483145197, 0.022361662123679096,   -0.004723204757751397, -0.00428150368246343, 0.0018476468830562265,
    0.00023038576352319597, -0.0002519631889427101, 3.93473203162716e-05,
};
constexpr std::array<double, 20> D20_LOW = {
    0.026670057900555554,   0.1881768000776915,      0.5272011889317256,    0.6884590394536035,
    0.2811723436605775,     -0.24984642432731538,    -0.19594627437737705,  0.12736934033579325,
    0.09305736460357235,    -0.07139414716639708,    -0.029457536821875813, 0.033212674059341,
    0.0036065535669561697,  -0.010733175483330575,   0.001395351747052901,  0.001992405295185056,
    -0.0006858566949597116, -0.00011646685512928545, 9.358867032006959e-05, -1.3264202894521244e-05,
};
// The large values come last here, with the peak 0.6356 at index 20. That is why the shift is 20,
// far above that of the other tables of similar length.
constexpr std::array<double, 24> V24_LOW = {
    -6.290611819074752e-05, 0.0003436319048210292, -0.0004539566196372193, -0.0009448971363219494,
    0.0028438345468355646,  0.0007081375040524447, -0.008839103408613878,  0.003153847055897004,
    0.019687215010072714,   -0.0148534480052301,   -0.03547039860728346,   0.03874261929341145,
    0.055892523691373555,   -0.07770975090196941,  -0.08392888436611284,   0.13197166141697772,
    0.13508422712948126,    -0.1944504717664782,   -0.2634948024884599,    0.2016121617753087,
    0.6356010598722149,     0.5727977932107343,    0.2501841295046622,     0.045799334110976725,
};

// Reverses the table and negates the odd positions. For D4 the result is h[3], -h[2], h[1], -h[0],
// or about -0.1294, -0.2241, 0.8365, -0.4830. L has to be even: then k and L-1-k differ in parity,
// the products h[k] g[k] cancel in pairs, and the low and high filters are orthogonal. An odd L
// would compile but lose that property.
template <std::size_t L> constexpr std::array<double, L> mirror(const std::array<double, L> &h) {
    std::array<double, L> g{};
    for (std::size_t k = 0; k < L; ++k) g[k] = (k % 2 == 0) ? h[L - 1 - k] : -h[L - 1 - k];
    return g;
}

constexpr auto B18_HIGH = mirror(B18_LOW);
constexpr auto C6_HIGH = mirror(C6_LOW);
constexpr auto C12_HIGH = mirror(C12_LOW);
constexpr auto C18_HIGH = mirror(C18_LOW);
constexpr auto C24_HIGH = mirror(C24_LOW);
constexpr auto C30_HIGH = mirror(C30_LOW);
// The shortest case: the two equal taps become 0.7071 and -0.7071, a scaled sum paired with a
// scaled difference.
constexpr auto D2_HIGH = mirror(D2_LOW);
constexpr auto D4_HIGH = mirror(D4_LOW);
constexpr auto D6_HIGH = mirror(D6_LOW);
constexpr auto D8_HIGH = mirror(D8_LOW);
constexpr auto D10_HIGH = mirror(D10_LOW);
constexpr auto D12_HIGH = mirror(D12_LOW);
constexpr auto D14_HIGH = mirror(D14_LOW);
constexpr auto D16_HIGH = mirror(D16_LOW);
constexpr auto D18_HIGH = mirror(D18_LOW);
constexpr auto D20_HIGH = mirror(D20_LOW);
constexpr auto V24_HIGH = mirror(V24_LOW);

// The family names have static storage, so a Filter can keep a pointer to one without copying or
// freeing it.
constexpr const char BEYLKIN[] = "Beylkin";
constexpr const char COIFMAN[] = "Coifman";
constexpr const char DAUBECHIES[] = "Daubechies";
constexpr const char VAIDYANATHAN[] = "Vaidyanathan";

// One row describes both filters of a pair. The low-pass values are stored directly, and
// filter_make works out the high-pass ones from them.
struct FilterRow {
    char letter; // upper-case family letter of the label
    const char *family;
    // Written by hand, because data() drops the size of the std::array. It has to match both
    // tables of the row, or code that reads this many coefficients would run past the end or stop
    // short.
    int16_t length; // L
    // In each row this is the index of the largest low-pass value (the first one for D2, where
    // both are equal). Mirroring moves that value to L - 1 - s, so the high-pass shift L - s lies
    // one past it. For C6, s = 4 puts the high-pass peak at index 1 and gives a shift of 2.
    int16_t shift;  // low-pass shift s; the high-pass record gets L - s
    const double *low;
    const double *high;
    // Formed from the letter and the length, so parsing it with filter_pair_make leads back to
    // this same row.
    const char *label; // built-in label text
};

// The position of a row is its public index: filter_builtin_label and filter_label use it
// directly, and a text source receives it as an offset. Inserting or reordering rows therefore
// renumbers the filters. Each pair of letter and length occurs once, so a search by label has at
// most one match.
constexpr FilterRow FILTERS[] = {
    {'B', BEYLKIN, 18, 2, B18_LOW.data(), B18_HIGH.data(), "B18"},       // 0
    {'C', COIFMAN, 6, 4, C6_LOW.data(), C6_HIGH.data(), "C6"},           // 1
    {'C', COIFMAN, 12, 4, C12_LOW.data(), C12_HIGH.data(), "C12"},       // 2
    {'C', COIFMAN, 18, 6, C18_LOW.data(), C18_HIGH.data(), "C18"},       // 3
    {'C', COIFMAN, 24, 8, C24_LOW.data(), C24_HIGH.data(), "C24"},       // 4
    {'C', COIFMAN, 30, 10, C30_LOW.data(), C30_HIGH.data(), "C30"},      // 5
    {'D', DAUBECHIES, 2, 0, D2_LOW.data(), D2_HIGH.data(), "D2"},        // 6
    {'D', DAUBECHIES, 4, 1, D4_LOW.data(), D4_HIGH.data(), "D4"},        // 7
    {'D', DAUBECHIES, 6, 1, D6_LOW.data(), D6_HIGH.data(), "D6"},        // 8
    {'D', DAUBECHIES, 8, 1, D8_LOW.data(), D8_HIGH.data(), "D8"},        // 9
    {'D', DAUBECHIES, 10, 2, D10_LOW.data(), D10_HIGH.data(), "D10"},    // 10
    {'D', DAUBECHIES, 12, 2, D12_LOW.data(), D12_HIGH.data(), "D12"},    // 11
    {'D', DAUBECHIES, 14, 2, D14_LOW.data(), D14_HIGH.data(), "D14"},    // 12
    {'D', DAUBECHIES, 16, 2, D16_LOW.data(), D16_HIGH.data(), "D16"},    // 13
    {'D', DAUBECHIES, 18, 3, D18_LOW.data(), D18_HIGH.data(), "D18"},    // 14
    {'D', DAUBECHIES, 20, 3, D20_LOW.data(), D20_HIGH.data(), "D20"},    // 15
    {'V', VAIDYANATHAN, 24, 20, V24_LOW.data(), V24_HIGH.data(), "V24"}, // 16
};
// The label functions check their index against FILTER_COUNT alone, so a table with fewer rows
// would be read past its end and one with more would have rows they cannot reach.
static_assert(sizeof(FILTERS) / sizeof(FILTERS[0]) == FILTER_COUNT);

// Family letter of a label: S and s name the Daubechies tables as well.
char family_letter(char c) {
    // Upper-casing comes before the test for S, so one comparison covers both cases: 's' becomes
    // 'S' and then 'D'. The range test does not depend on the locale.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return c == 'S' ? 'D' : c;
}

// Shared by the whole program. While it is null, filter_label gives the built-in texts.
FilterTextSource text_source = nullptr;

} // namespace

// Looks up the row by family letter and exact length and fills a newly allocated record for one
// half of the pair. Only the first character of the label is read here, so the length argument
// decides between rows of a family. The result is nullptr for an empty label, an unknown kind, no
// matching row or a failed allocation.
Filter *filter_make(const char *label, int length, int kind) {
    if (!label || !label[0] || (kind != FILTER_LOW && kind != FILTER_HIGH)) return nullptr;
    char letter = family_letter(label[0]);
    for (const FilterRow &row : FILTERS) {
        // A length of 0, which filter_label_length gives for an unreadable label, matches no row,
        // since the shortest table has two taps.
        if (row.letter != letter || row.length != length) continue;
        auto *f = static_cast<Filter *>(mem_alloc(sizeof(Filter)));
        if (!f) return nullptr;
        f->family = row.family;
        f->kind = static_cast<int16_t>(kind);
        f->length = row.length;
        // The subtraction is done in int and narrowed back. For V24 the low-pass record gets 20
        // and the high-pass one 24 - 20 = 4.
        f->shift = kind == FILTER_LOW ? row.shift : static_cast<int16_t>(row.length - row.shift);
        // The record borrows the static table, so its coefficients are read-only and stay valid
        // after the record is freed.
        f->coefficients = kind == FILTER_LOW ? row.low : row.high;
        return f;
    }
    return nullptr;
}

// Releases the record alone; the family name and the coefficients it points to are static.
void filter_free(Filter *filter) { mem_free(filter); }

// Reads the digits that follow the first character and stops at the first non-digit: "D12" gives
// 12, "D8x" gives 8 and "D" gives 0. The letter itself is not checked; that is left to
// filter_make.
int filter_label_length(const char *label) {
    if (!label || !label[0]) return 0;
    int n = 0;
    for (const char *p = label + 1; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Tested after every digit, so n is at most 9999 before the next multiplication and cannot
        // exceed 99999. For "D12345" it reaches 12345 and the result is 0.
        if (n > 9999) return 0; // no table is that long; keeps the sum in range
    }
    return n;
}

// Gives both filters or neither. Both output pointers are overwritten without freeing what they
// held, so records from an earlier call have to be released first.
int filter_pair_make(const char *label, Filter **low, Filter **high) {
    int length = filter_label_length(label);
    *low = filter_make(label, length, FILTER_LOW);
    *high = *low ? filter_make(label, length, FILTER_HIGH) : nullptr;
    if (*low && *high) return FILTER_OK;
    // Needed when the low-pass record was made but the high-pass one was not; it also leaves both
    // outputs null.
    filter_pair_free(low, high);
    return FILTER_ERR_UNKNOWN;
}

// Both arguments have to point at valid pointers, though these may be null themselves: the failure
// path of filter_pair_make passes a null *high, so mem_free has to accept null. Clearing them
// afterwards keeps a second call from freeing a record twice.
void filter_pair_free(Filter **low, Filter **high) {
    filter_free(*low);
    filter_free(*high);
    *low = nullptr;
    *high = nullptr;
}

// Replaces the earlier source; nullptr restores the built-in labels.
void filter_set_text_source(FilterTextSource source) { text_source = source; }

// Ignores the text source, so the result is in the form filter_pair_make can parse. A bad index
// gives an empty string rather than null, and filter_make rejects that in turn.
const char *filter_builtin_label(int index) {
    if (index < 0 || index >= FILTER_COUNT) return "";
    return FILTERS[index].label;
}

const char *filter_label(int index) {
    if (index < 0 || index >= FILTER_COUNT) return "";
    if (text_source) {
        // The message numbers run in table order from FILTER_LABEL_MSG, so index 7 (D4) asks for
        // FILTER_LABEL_MSG + 7.
        const char *text = text_source(FILTER_LABEL_MSG + index);
        // A null or empty answer falls through to the built-in label, so a source may cover just
        // some of the filters. The pointer is passed on without a copy and stays valid only as
        // long as the source keeps the text.
        if (text && text[0]) return text;
    }
    return FILTERS[index].label;
}
