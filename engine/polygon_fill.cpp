#include "engine/polygon_fill.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmark {

namespace {

// One non-horizontal edge, its ends as given (start a, end b, after holding
// to the coordinate limit) and its y range.
struct Edge {
    double xa, ya, xb, yb;
    double lo, hi;
    int winding;  // +1 upward (ya < yb), -1 downward
};

struct Crossing {
    double x;
    int winding;
};

inline double Hold(double v) {
    return v < -kFillCoordinateLimit ? -kFillCoordinateLimit
                                     : (v > kFillCoordinateLimit ? kFillCoordinateLimit : v);
}

// The x at which the edge meets the sample line ys (lo <= ys <= hi). The
// same expression, with the same end-vertex rules, as every other place
// that samples an edge, so spans come out bit for bit alike.
inline double CrossingX(const Edge& e, double ys) {
    if (ys == e.ya) return e.xa;
    if (ys == e.yb) return e.xb;
    return e.xa + (ys - e.ya) * (e.xb - e.xa) / (e.yb - e.ya);
}

// Sorting by x; the order of equal x changes no span, since spans are only
// formed between distinct neighbours and the winding left of a distinct x
// is the sum over all crossings at or left of the previous one.
inline void SortCrossings(Crossing* c, size_t count) {
    if (count <= 24) {
        for (size_t i = 1; i < count; ++i) {
            const Crossing v = c[i];
            size_t k = i;
            while (k > 0 && c[k - 1].x > v.x) {
                c[k] = c[k - 1];
                --k;
            }
            c[k] = v;
        }
    } else {
        std::sort(c, c + count, [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    }
}

// The edges of the polygon sorted by the lower end of their y range, and the
// list of those that may meet the sample lines of the current row. Rows
// must be visited top to bottom.
class ActiveEdges {
public:
    // The vertices must be finite.
    void Build(const DoublePoint* v, int n) {
        edges_.clear();
        edges_.reserve(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const DoublePoint& a = v[k];
            const DoublePoint& b = v[k + 1 == n ? 0 : k + 1];
            Edge e;
            e.xa = Hold(a.x);
            e.ya = Hold(a.y);
            e.xb = Hold(b.x);
            e.yb = Hold(b.y);
            if (e.ya == e.yb) continue;  // horizontal edges never cross
            e.winding = e.ya < e.yb ? 1 : -1;
            e.lo = e.ya < e.yb ? e.ya : e.yb;
            e.hi = e.ya < e.yb ? e.yb : e.ya;
            edges_.push_back(e);
        }
        std::sort(edges_.begin(), edges_.end(), [](const Edge& l, const Edge& r) { return l.lo < r.lo; });
        next_ = 0;
        active_.clear();
        active_.reserve(edges_.size());
        crossings_.resize(edges_.size());
    }

    // Makes the list hold every edge that may meet a sample line between
    // first and last: those whose y range begins at or before last and does
    // not end before first (an edge that ends before a row never meets a
    // later one).
    void BeginRow(double first, double last) {
        while (next_ < edges_.size() && edges_[next_].lo <= last) active_.push_back(&edges_[next_++]);
        size_t keep = 0;
        for (size_t k = 0; k < active_.size(); ++k) {
            if (!(active_[k]->hi < first)) active_[keep++] = active_[k];
        }
        active_.resize(keep);
    }

    // The crossings of the row's edges with the sample line ys, sorted by
    // x; their number, or 0 when it is 0 or odd (nothing is drawn then).
    size_t Sample(double ys) {
        size_t count = 0;
        for (const Edge* e : active_) {
            if (e->lo <= ys && ys <= e->hi) crossings_[count++] = Crossing{CrossingX(*e, ys), e->winding};
        }
        if (count == 0 || (count & 1) != 0) return 0;
        SortCrossings(crossings_.data(), count);
        return count;
    }

    const Crossing* crossings() const { return crossings_.data(); }
    size_t ActiveCount() const { return active_.size(); }
    const Edge& Active(size_t k) const { return *active_[k]; }
    bool Exhausted() const { return next_ == edges_.size() && active_.empty(); }
    // The lower y end of the next edge to become active; infinity when none.
    double NextStart() const {
        return next_ < edges_.size() ? edges_[next_].lo : std::numeric_limits<double>::infinity();
    }

private:
    std::vector<Edge> edges_;
    std::vector<const Edge*> active_;
    std::vector<Crossing> crossings_;
    size_t next_ = 0;
};

// Calls span(xl, xr) for every inside span of the sorted crossings.
template <class SpanFn>
inline void ForEachSpan(const Crossing* c, size_t count, SpanFn span) {
    int winding = c[0].winding;
    for (size_t l = 1; l < count; ++l) {
        if (winding != 0 && c[l].x != c[l - 1].x) span(c[l - 1].x, c[l].x);
        winding += c[l].winding;
    }
}

bool UsableMask(const LineMask& mask) {
    return mask.data != nullptr && mask.width > 0 && mask.height > 0 && mask.rowBytes >= mask.width;
}

// Smallest and largest held coordinate of the vertices (all finite).
void Extent(const DoublePoint* v, int n, double DoublePoint::*axis, double* lo, double* hi) {
    double l = Hold(v[0].*axis), h = l;
    for (int k = 1; k < n; ++k) {
        const double c = Hold(v[k].*axis);
        l = std::min(l, c);
        h = std::max(h, c);
    }
    *lo = l;
    *hi = h;
}

// The mask rows the polygon may touch; false when it lies outside them.
bool RowRange(const LineMask& mask, const DoublePoint* v, int n, int* yMin, int* yMax) {
    double lo, hi;
    Extent(v, n, &DoublePoint::y, &lo, &hi);
    *yMin = static_cast<int>(lo);
    *yMax = static_cast<int>(hi);
    if (*yMax < 0 || *yMin >= mask.height) return false;
    *yMin = std::max(*yMin, 0);
    *yMax = std::min(*yMax, mask.height - 1);
    return true;
}

bool AllFinite(const DoublePoint* v, int n) {
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(v[k].x) || !std::isfinite(v[k].y)) return false;
    }
    return true;
}

// Per-thread scratch: the edge lists and the row accumulator, kept between
// calls so that a render of thousands of lines allocates once. The
// accumulator is all 0 between rows.
struct FillScratch {
    ActiveEdges edges;
    std::vector<int32_t> rowDelta;
};

FillScratch& Scratch() {
    thread_local FillScratch scratch;
    return scratch;
}

// Sets columns (int)xl .. (int)xr of the row to 255, limited to the mask,
// for a span with xr > 0 and xl < width. Both ends lie within the held
// coordinate range, so the conversions are exact truncations.
inline void SetSpan(uint8_t* row, int width, double xl, double xr) {
    if (!(xr > 0) || !(xl < width)) return;
    const int a = std::max(static_cast<int>(xl), 0);
    const int b = std::min(static_cast<int>(xr), width - 1);
    for (int x = a; x <= b; ++x) StoreMaskByte(row + x, 255);
}

// The interpolated crossing of CrossingX, for a sample line strictly
// between the edge's ends.
inline double InteriorCrossingX(const Edge& e, double ys) {
    return e.xa + (ys - e.ya) * (e.xb - e.xa) / (e.yb - e.ya);
}

}  // namespace

// Rows are visited top to bottom with the list of edges that meet them; a
// run of rows crossed by the same two edges takes one span per row without
// sorting.
bool FillPolygon(const LineMask& mask, const DoublePoint* v, int n) { return FillPolygon(mask, v, n, FillRows{}); }

bool FillPolygon(const LineMask& mask, const DoublePoint* v, int n, const FillRows& rows) {
    if (n <= 2 || !UsableMask(mask) || !AllFinite(v, n)) return false;
    int yMin, yMax;
    if (!RowRange(mask, v, n, &yMin, &yMax)) return false;
    ActiveEdges& edges = Scratch().edges;
    edges.Build(v, n);
    const int width = mask.width;
    int bandLast = -1;
    for (int y = yMin; y <= yMax; ++y) {
        if (y > bandLast) {
            y = rows.FirstFrom(y);
            if (y > yMax || rows.Stopped()) break;
            bandLast = rows.BandLast(y);
        }
        const double ys = y + 0.01;
        edges.BeginRow(ys, ys);
        if (edges.Exhausted()) break;
        uint8_t* row = mask.data + static_cast<ptrdiff_t>(y) * mask.rowBytes;
        if (edges.ActiveCount() == 2) {
            const Edge& a = edges.Active(0);
            const Edge& b = edges.Active(1);
            if (a.lo < ys && b.lo < ys && a.hi > ys && b.hi > ys) {
                // A run of rows whose sample line crosses just these two
                // edges strictly between their ends: one span between the
                // two crossings (none when they are equal), up to the last
                // row whose line lies before the end of either edge and the
                // start of the next one (in y).
                const double stop = std::min(std::min(a.hi, b.hi), edges.NextStart());
                for (;;) {
                    const double line = y + 0.01;
                    const double xa = InteriorCrossingX(a, line), xb = InteriorCrossingX(b, line);
                    if (xa != xb) SetSpan(row, width, std::min(xa, xb), std::max(xa, xb));
                    if (y >= yMax || y >= bandLast || !((y + 1) + 0.01 < stop)) break;
                    ++y;
                    row += mask.rowBytes;
                }
                continue;
            }
        }
        const size_t count = edges.Sample(ys);
        if (count == 0) continue;
        ForEachSpan(edges.crossings(), count, [&](double xl, double xr) { SetSpan(row, width, xl, xr); });
    }
    return true;
}

namespace {

// The coverage of one row of the antialiased fill, summed over its sixteen
// sample lines before the mask is touched. It is held as differences: the
// sum of a pixel is delta[0] + ... + delta[x], so that a span costs a few
// entries whatever its length.
//
// A span [xl, xr] held to 0..width adds F(xl) - F(xr) where, for q =
// (int)(16 x), F(x) is 16 - (q & 15) at pixel q >> 4 and 16 at every pixel to
// its right. Since 16 x and x - (int)x are exact, (q & 15) is
// (int)(16 * frac(x)): the first pixel of a longer span gets
// 16 - (int)(16 * frac(xl)), the pixels between 16, the last one
// (int)(16 * frac(xr)) (none when xr = width), and nothing beyond. A span
// within one pixel must add (int)(16 * (frac(xr) - frac(xl))), which can be 1
// less than the difference of the two ends; that pixel gets the correction.
struct RowSums {
    int32_t* delta;  // width + 2 entries and a few spare, all 0 between rows
    int32_t width;
    int32_t lo, hi;  // entries touched in this row

    void Begin() {
        lo = width + 1;
        hi = -1;
    }

    void Touch(int32_t first, int32_t last) {
        lo = std::min(lo, first);
        hi = std::max(hi, last);
    }

    // The correction of a span within pixel i, whose ends gave sl and sr.
    void CorrectWithinPixel(double xl, double xr, int32_t i, int32_t sl, int32_t sr) {
        const int32_t exact = static_cast<int32_t>(16 * ((xr - i) - (xl - i)));
        const int32_t correction = exact - (sr - sl);
        delta[i] += correction;
        delta[i + 1] -= correction;
    }

    // xl <= xr, both within 0..width.
    void AddSpan(double xl, double xr) {
        const int64_t ql = static_cast<int64_t>(16 * xl);
        const int64_t qr = static_cast<int64_t>(16 * xr);
        const int32_t il = static_cast<int32_t>(ql >> 4), ir = static_cast<int32_t>(qr >> 4);
        const int32_t sl = static_cast<int32_t>(ql & 15), sr = static_cast<int32_t>(qr & 15);
        delta[il] += 16 - sl;
        delta[il + 1] += sl;
        delta[ir] -= 16 - sr;
        delta[ir + 1] -= sr;
        if (il == ir) CorrectWithinPixel(xl, xr, il, sl, sr);
        Touch(il, ir + 1);
    }

    // Adds the row's sums onto the mask row, each byte saturating at 255,
    // and clears the touched entries. Adding the sixteen sample lines one
    // after the other with saturation at every step would give the same
    // bytes: every addition is 0 or more, and saturating non-negative steps
    // one by one ends where saturating their total does.
    void Flush(uint8_t* row) {
        if (hi < 0) return;
        const int32_t last = std::min(hi, width - 1);
        int32_t sum = 0;
        for (int32_t x = lo; x <= last; ++x) {
            sum += delta[x];
            delta[x] = 0;
            const int32_t total = LoadMaskByte(row + x) + sum;
            StoreMaskByte(row + x, static_cast<uint8_t>(total > 255 ? 255 : total));
        }
        for (int32_t x = last + 1; x <= hi; ++x) delta[x] = 0;
    }
};

constexpr int kSubLines = 16;

// The sample lines of row y: y + j * 0.0625 + 0.03125. Every sum here is
// exact (y is an int and the offsets are multiples of 1/32), so adding the
// offset j * 0.0625 + 0.03125 at once gives the same values.
struct SampleOffsets {
    alignas(16) double value[kSubLines];
    constexpr SampleOffsets() : value() {
        for (int j = 0; j < kSubLines; ++j) value[j] = j * 0.0625 + 0.03125;
    }
};
constexpr SampleOffsets kSampleOffsets;

inline void RowSampleLines(int y, double ys[kSubLines]) {
    const double base = y;
    for (int j = 0; j < kSubLines; ++j) ys[j] = base + kSampleOffsets.value[j];
}

// The sixteen ends q[j] = (int)(16 x) of one side of a row's spans, added
// one after the other: sign +1 for left ends, -1 for right ends. Ends that
// fall into the same pixel in a row are summed before they are added.
// Gives the first and last pixel touched.
inline void AddRowEnds(int32_t* delta, const int32_t q[kSubLines], int32_t sign, int32_t* first, int32_t* last) {
    int32_t current = q[0] >> 4, lo = current, hi = current;
    int32_t count = 0, tail = 0;
    for (int j = 0; j < kSubLines; ++j) {
        const int32_t i = q[j] >> 4;
        if (i != current) {
            delta[current] += sign * (16 * count - tail);
            delta[current + 1] += sign * tail;
            current = i;
            count = tail = 0;
            lo = std::min(lo, i);
            hi = std::max(hi, i);
        }
        ++count;
        tail += q[j] & 15;
    }
    delta[current] += sign * (16 * count - tail);
    delta[current + 1] += sign * tail;
    *first = lo;
    *last = hi + 1;
}

}  // namespace

#if defined(__SSE2__)
namespace {

// Masks narrower than this take the two-edge rows below; 16 * width then
// fits the 32-bit lanes.
constexpr int32_t kPackedWidthLimit = int32_t{1} << 26;

// How many rows ahead a run of two-edge rows fetches the mask.
constexpr int kPrefetchRows = 8;

inline int32_t MinLane16(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}

inline int32_t MaxLane16(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}

// [sum of a's lanes, of b's, of c's, of d's].
inline __m128i SumEachOfFour(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

inline int32_t Lane(__m128i v, int k) {
    switch (k) {
        case 0: return _mm_cvtsi128_si32(v);
        case 1: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 1));
        case 2: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 2));
        default: return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, 3));
    }
}

// Rows whose sixteen sample lines all cross the same two edges, strictly
// between their ends (so every crossing is the interpolated one), and no
// other edge: each line has one span, between the two crossings. Two lines
// at a time, lane by lane the same IEEE operations as CrossingX. Equal
// crossings make an empty span, which adds nothing; a span wholly left or
// right of the mask is held to an empty one at 0 or width, which adds
// nothing either.
class TwoEdgeRows {
public:
    TwoEdgeRows(const Edge& a, const Edge& b, int32_t width)
        : axa_(_mm_set1_pd(a.xa)), aya_(_mm_set1_pd(a.ya)), adx_(_mm_set1_pd(a.xb - a.xa)),
          ady_(_mm_set1_pd(a.yb - a.ya)), bxa_(_mm_set1_pd(b.xa)), bya_(_mm_set1_pd(b.ya)),
          bdx_(_mm_set1_pd(b.xb - b.xa)), bdy_(_mm_set1_pd(b.yb - b.ya)), width_(_mm_set1_pd(width)) {
        for (int p = 0; p < kSubLines / 2; ++p) offsets_[p] = _mm_load_pd(kSampleOffsets.value + 2 * p);
        for (int k = 0; k < 4; ++k) pixelEnd_[k] = _mm_set1_epi16(static_cast<int16_t>(16 * (k + 1)));
    }

    // Adds row y's coverage to the mask row through the row sums.
    void AddExactRow(int y, uint8_t* row, RowSums& sums) const {
        sums.Begin();
        AddRow(y, sums);
        sums.Flush(row);
    }

    void AddRow(int y, RowSums& sums) const {
        const __m128d zero = _mm_setzero_pd(), sixteen = _mm_set1_pd(16);
        const __m128d base = _mm_set1_pd(y);
        __m128d l[kSubLines / 2], r[kSubLines / 2];
        // The ends (int)(16 x), four lines to a vector.
        __m128i ql[kSubLines / 4], qr[kSubLines / 4];
        for (int g = 0; g < kSubLines / 4; ++g) {
            __m128i q[4];
            for (int h = 0; h < 2; ++h) {
                const int p = 2 * g + h;
                const __m128d ys = _mm_add_pd(base, offsets_[p]);
                const __m128d xa = _mm_add_pd(axa_, _mm_div_pd(_mm_mul_pd(_mm_sub_pd(ys, aya_), adx_), ady_));
                const __m128d xb = _mm_add_pd(bxa_, _mm_div_pd(_mm_mul_pd(_mm_sub_pd(ys, bya_), bdx_), bdy_));
                // left = xa < xb ? xa : xb; right = xb > xa ? xb : xa; then
                // each held to 0..width.
                l[p] = _mm_min_pd(width_, _mm_max_pd(zero, _mm_min_pd(xa, xb)));
                r[p] = _mm_min_pd(width_, _mm_max_pd(zero, _mm_max_pd(xb, xa)));
                q[h] = _mm_cvttpd_epi32(_mm_mul_pd(l[p], sixteen));
                q[2 + h] = _mm_cvttpd_epi32(_mm_mul_pd(r[p], sixteen));
            }
            ql[g] = _mm_unpacklo_epi64(q[0], q[1]);
            qr[g] = _mm_unpacklo_epi64(q[2], q[3]);
        }

        // A span within one pixel must get (int)(16 * (frac(xr) -
        // frac(xl))), 0 or 1 less than its ends give; one less is the same
        // as a left end one sixteenth further right, so that end is moved.
        __m128i same[kSubLines / 4];
        __m128i any = _mm_setzero_si128();
        for (int g = 0; g < kSubLines / 4; ++g) {
            same[g] = _mm_cmpeq_epi32(_mm_srai_epi32(ql[g], 4), _mm_srai_epi32(qr[g], 4));
            any = _mm_or_si128(any, same[g]);
        }
        if (_mm_movemask_epi8(any) != 0) {
            const __m128i fifteen = _mm_set1_epi32(15);
            for (int g = 0; g < kSubLines / 4; ++g) {
                const __m128i pixel = _mm_srai_epi32(ql[g], 4);
                __m128i exact[2];
                for (int h = 0; h < 2; ++h) {
                    const int p = 2 * g + h;
                    const __m128d i = _mm_cvtepi32_pd(h == 0 ? pixel : _mm_srli_si128(pixel, 8));
                    const __m128d share = _mm_sub_pd(_mm_sub_pd(r[p], i), _mm_sub_pd(l[p], i));
                    exact[h] = _mm_cvttpd_epi32(_mm_mul_pd(sixteen, share));
                }
                const __m128i ends = _mm_sub_epi32(_mm_and_si128(qr[g], fifteen), _mm_and_si128(ql[g], fifteen));
                const __m128i correction = _mm_sub_epi32(_mm_unpacklo_epi64(exact[0], exact[1]), ends);
                ql[g] = _mm_sub_epi32(ql[g], _mm_and_si128(correction, same[g]));
            }
        }

        int32_t first, last, unused;
        AddEnds<1>(sums.delta, ql, &first, &unused);
        AddEnds<-1>(sums.delta, qr, &unused, &last);
        sums.Touch(first, last);
    }

private:
    // Adds the sixteen ends q of one side (Sign +1 left, -1 right) as
    // AddRowEnds does. When they lie within four pixels: with r the ends
    // relative to 16 * (first pixel), the ends' F summed over the lines is
    // G(k) = sum of clamp(16 (k + 1) - r, 0, 16) at pixel first + k, reaching
    // 256 past the last end; the differences of G go into the accumulator,
    // two or four pixels and the one after them (adding 0 where the ends
    // spread less).
    template <int Sign>
    void AddEnds(int32_t* delta, const __m128i q[kSubLines / 4], int32_t* first, int32_t* last) const {
        const int32_t base = _mm_cvtsi128_si32(q[0]) >> 4;
        const __m128i origin = _mm_set1_epi32(base * 16);
        // Relative to the first end's pixel; far ends saturate and fail the
        // spread test.
        __m128i r0 = _mm_packs_epi32(_mm_sub_epi32(q[0], origin), _mm_sub_epi32(q[1], origin));
        __m128i r1 = _mm_packs_epi32(_mm_sub_epi32(q[2], origin), _mm_sub_epi32(q[3], origin));
        const int32_t low = MinLane16(_mm_min_epi16(r0, r1)) >> 4;
        const int32_t high = MaxLane16(_mm_max_epi16(r0, r1)) >> 4;
        if (high - low > 3) {
            alignas(16) int32_t ends[kSubLines];
            for (int g = 0; g < kSubLines / 4; ++g) _mm_store_si128(reinterpret_cast<__m128i*>(ends) + g, q[g]);
            AddRowEnds(delta, ends, Sign, first, last);
            return;
        }
        const __m128i shift = _mm_set1_epi16(static_cast<int16_t>(16 * low));
        r0 = _mm_sub_epi16(r0, shift);
        r1 = _mm_sub_epi16(r1, shift);
        const __m128i zero = _mm_setzero_si128(), sixteen = _mm_set1_epi16(16), ones = _mm_set1_epi16(1);
        const auto g = [&](int k) {
            const __m128i c0 = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(pixelEnd_[k], r0), zero), sixteen);
            const __m128i c1 = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(pixelEnd_[k], r1), zero), sixteen);
            return _mm_madd_epi16(_mm_add_epi16(c0, c1), ones);
        };
        int32_t* d = delta + base + low;
        if (high - low <= 1) {
            // Most rows: the ends within two pixels, G(0) and G(1).
            const __m128i g0 = g(0), g1 = g(1);
            __m128i t = _mm_add_epi32(_mm_unpacklo_epi32(g0, g1), _mm_unpackhi_epi32(g0, g1));
            t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
            const int32_t s0 = Lane(t, 0), s1 = Lane(t, 1);
            d[0] += Sign * s0;
            d[1] += Sign * (s1 - s0);
            d[2] += Sign * (16 * kSubLines - s1);
        } else {
            const __m128i sums = SumEachOfFour(g(0), g(1), g(2), g(3));
            __m128i steps = _mm_sub_epi32(sums, _mm_slli_si128(sums, 4));
            if (Sign < 0) steps = _mm_sub_epi32(zero, steps);
            d[0] += Lane(steps, 0);
            d[1] += Lane(steps, 1);
            d[2] += Lane(steps, 2);
            d[3] += Lane(steps, 3);
            d[4] += Sign * (16 * kSubLines - Lane(sums, 3));
        }
        *first = base + low;
        *last = base + high + 1;
    }

    __m128d axa_, aya_, adx_, ady_, bxa_, bya_, bdx_, bdy_, width_;
    __m128d offsets_[kSubLines / 2];
    __m128i pixelEnd_[4];
};

// The coverage that the sixteen ends q of one side of a row (sixteenths,
// four vectors of four lanes) give the four pixels first .. first + 3:
// g[k] = sum over the ends of clamp(16 (first + k + 1) - q, 0, 16). Left of
// those pixels the side gives 0, right of them 256 (16 lines of 16).
struct EndProfile {
    int32_t first;
    int32_t g[4];

    // False when an end lies outside the four pixels. The ends, relative
    // to 16 * first, are held as bytes (0..63); clamp(16 (k + 1) - r, 0,
    // 16) is a saturating byte difference held to 16, and the sixteen of
    // them are summed by the sum of absolute differences from 0.
    __attribute__((always_inline)) bool Gather(const __m128i q[kSubLines / 4], int32_t firstPixel) {
        first = firstPixel;
        const __m128i origin = _mm_set1_epi32(first * 16);
        // Far ends saturate and fail the test below.
        const __m128i r = _mm_packs_epi16(_mm_packs_epi32(_mm_sub_epi32(q[0], origin), _mm_sub_epi32(q[1], origin)),
                                          _mm_packs_epi32(_mm_sub_epi32(q[2], origin), _mm_sub_epi32(q[3], origin)));
        const __m128i zero = _mm_setzero_si128();
        const __m128i outside = _mm_or_si128(_mm_cmplt_epi8(r, zero), _mm_cmpgt_epi8(r, _mm_set1_epi8(63)));
        if (_mm_movemask_epi8(outside) != 0) return false;
        const __m128i sixteen = _mm_set1_epi8(16);
        const auto sum = [&](int k) {
            const __m128i share = _mm_min_epu8(_mm_subs_epu8(_mm_set1_epi8(static_cast<char>(16 * (k + 1))), r), sixteen);
            return _mm_sad_epu8(share, zero);  // two halves of eight
        };
        const __m128i s0 = sum(0), s1 = sum(1), s2 = sum(2), s3 = sum(3);
        const __m128i g01 = _mm_add_epi64(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1));
        const __m128i g23 = _mm_add_epi64(_mm_unpacklo_epi64(s2, s3), _mm_unpackhi_epi64(s2, s3));
        // The sums fit 32 bits: lanes 0 and 2 of each.
        const __m128i g = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(g01), _mm_castsi128_ps(g23), _MM_SHUFFLE(2, 0, 2, 0)));
        alignas(16) int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), g);
        for (int k = 0; k < 4; ++k) this->g[k] = sums[k];
        return true;
    }

};

// Adds coverage c (0..256) to a mask byte, saturating at 255.
inline void AddCoverage(uint8_t* p, int32_t c) {
    const int32_t total = LoadMaskByte(p) + c;
    StoreMaskByte(p, static_cast<uint8_t>(total > 255 ? 255 : total));
}

// The rows of TwoEdgeRows again, with the same bytes, but without a
// division per crossing. Within a run the crossing of an edge with sample
// line j of row y is, up to rounding, linear in j: V(j) = V(0) + j * step,
// where V(0) comes from one crossing per row with the edge's reciprocal.
// The rounding of both this value and the exact crossing is bounded by a
// small multiple of the double precision times the run's coordinates; the
// values are held in fixed point, 2^k units per sixteenth of a pixel,
// with that bound below a unit. When a value's fraction lies at least one
// unit away from a sixteenth's boundary, the exact crossing lies in the
// same sixteenth, which is all the coverage depends on; otherwise the row
// is left to TwoEdgeRows.
//
// Values are biased by one pixel (16 sixteenths). When an edge of the run
// reaches past a side of the mask, values are held to 16.5 .. 16 * width +
// 16.5 sixteenths (biased): a crossing left of the mask then ends in
// sixteenth 0, one right of it in sixteenth 16 * width, as the held span
// ends of the exact rows give, and the holding never brings a value near a
// boundary.
//
// V(j) is monotonic in j for each edge, so the smallest left end of a row
// is that of line 0 or line 15, and so is the largest right end.
// The fractions of a row's values within their sixteenths, in units.
struct UnitFractions {
    __m128i left[kSubLines / 4], right[kSubLines / 4];
};

class CertifiedTwoEdgeRows {
public:
    // The run's rows are yFirst .. yLast, each with all its sample lines
    // strictly inside both edges' y ranges. False when the run's
    // coordinates or the mask's width are too large for the bound; every
    // row of the run then takes TwoEdgeRows.
    bool Init(const Edge& edgeA, const Edge& edgeB, int32_t width, int32_t yFirst, int32_t yLast) {
        // Where the two edges keep their order over the whole run, edge 0
        // is the left one (see Ordered).
        const int32_t order = Order(edgeA, edgeB, yFirst, yLast);
        const Edge& a = order < 0 ? edgeB : edgeA;
        const Edge& b = order < 0 ? edgeA : edgeB;
        ordered_ = order != 0;
        // The largest biased value, in sixteenths, must fit 2^31 units.
        const int64_t largest = 16 * int64_t{width} + 17;
        int k = 0;
        while (k < 20 && (largest << (k + 1)) < (int64_t{1} << 31)) ++k;
        if (k < 3) return false;
        shift_ = k;
        const double units = static_cast<double>(int32_t{1} << k);
        const double unitsPerPixel = 16 * units;
        scale_ = _mm_set1_pd(unitsPerPixel);
        bias_ = _mm_set1_pd(unitsPerPixel);
        low_ = _mm_set1_pd(16.5 * units);
        high_ = _mm_set1_pd((16.0 * width + 16.5) * units);
        HoldFreeRows(a, b, width, yFirst, yLast);
        const Edge* edges[2] = {&a, &b};
        alignas(16) double xa[2], ya[2], dx[2], r[2];
        for (int e = 0; e < 2; ++e) {
            const Edge& edge = *edges[e];
            xa[e] = edge.xa;
            ya[e] = edge.ya;
            dx[e] = edge.xb - edge.xa;
            r[e] = 1 / (edge.yb - edge.ya);
            // A generous bound on the distance, in units, between a value
            // here and the exact crossing: 2^-46 of the coordinates' size
            // (the roundings add up to less than 2^-49 of it), plus the
            // rounding of values below 2^31 units.
            const double size = std::fabs(dx[e]) + std::max(std::fabs(edge.xa), std::fabs(edge.xb)) + 1;
            constexpr double kTwoToMinus46 = 1.0 / 70368744177664.0, kTwoToMinus20 = 1.0 / 1048576.0;
            if (!(size * unitsPerPixel * kTwoToMinus46 + kTwoToMinus20 <= 0.5)) return false;
            const double step = (dx[e] * r[e]) * units;  // one sample line, in units
            for (int j = 0; j < kSubLines; ++j) steps_[e][j] = j * step;
        }
        edges_[0] = a;
        edges_[1] = b;
        slopes_[0] = (a.xb - a.xa) / (a.yb - a.ya);
        slopes_[1] = (b.xb - b.xa) / (b.yb - b.ya);
        xa_ = _mm_load_pd(xa);
        ya_ = _mm_load_pd(ya);
        dx_ = _mm_load_pd(dx);
        r_ = _mm_load_pd(r);
        width_ = width;
        // Ordered rows that need no holding may step in whole units (see
        // IntegerRow); every such row keeps its values below 2^31 units,
        // and so does each step within it.
        integerSteps_ = ordered_ && freeFirst_ <= freeLast_;
        for (int e = 0; e < 2 && integerSteps_; ++e) {
            for (int j = 0; j < kSubLines; ++j) {
                if (!(std::fabs(steps_[e][j]) < 1073741824.0)) {
                    integerSteps_ = false;
                    break;
                }
                unitSteps_[e][j] = static_cast<int32_t>(std::nearbyint(steps_[e][j]));
            }
        }
        return true;
    }

    // Adds the coverage of row y to the mask row exactly as TwoEdgeRows
    // and RowSums would (sums, all 0, serves ends that spread widely and
    // is left all 0). False, with nothing written, when a value lies too
    // near a sixteenth's boundary.
    // Adds the coverage of the run's rows first .. last (those given to
    // Init) to the mask, each row exactly as TwoEdgeRows and RowSums would;
    // rows with a value too near a sixteenth's boundary take `exact`.
    void AddRows(int32_t first, int32_t last, const LineMask& mask, const TwoEdgeRows& exact, RowSums& sums) const {
        // Rows before, within and after the rows that need no holding.
        const int32_t freeFirst = std::max(first, freeFirst_), freeLast = std::min(last, freeLast_);
        if (freeFirst > freeLast) {
            Rows<true>(first, last, mask, exact, sums);
            return;
        }
        Rows<true>(first, freeFirst - 1, mask, exact, sums);
        if (integerSteps_) {
            uint8_t* row = mask.data + static_cast<ptrdiff_t>(freeFirst) * mask.rowBytes;
            for (int32_t y = freeFirst; y <= freeLast; ++y, row += mask.rowBytes) {
                Prefetch(y, freeLast, row, mask.rowBytes);
                if (!IntegerRow(y, row, sums)) exact.AddExactRow(y, row, sums);
            }
        } else {
            Rows<false>(freeFirst, freeLast, mask, exact, sums);
        }
        Rows<true>(freeLast + 1, last, mask, exact, sums);
    }

private:
    template <bool Hold>
    void Rows(int32_t first, int32_t last, const LineMask& mask, const TwoEdgeRows& exact, RowSums& sums) const {
        if (ordered_) {
            RowsOf<Hold, true>(first, last, mask, exact, sums);
        } else {
            RowsOf<Hold, false>(first, last, mask, exact, sums);
        }
    }

    template <bool Hold, bool Ordered>
    void RowsOf(int32_t first, int32_t last, const LineMask& mask, const TwoEdgeRows& exact, RowSums& sums) const {
        uint8_t* row = mask.data + static_cast<ptrdiff_t>(first) * mask.rowBytes;
        for (int32_t y = first; y <= last; ++y, row += mask.rowBytes) {
            // A row with both edges left of the mask, or both right of it,
            // on all its sample lines adds nothing: every span is held to
            // an empty one.
            if (Hold && Outside(y)) continue;
            Prefetch(y, last, row, mask.rowBytes);
            if (!Row<Hold, Ordered>(y, row, sums)) exact.AddExactRow(y, row, sums);
        }
    }

    // Fetches the mask row a few rows below row y (up to row last) at edge
    // 0's column into the cache: the run walks down the rows one row
    // stride apart, which the processor does not foresee. Only a hint; it
    // never changes a byte.
    __attribute__((always_inline)) void Prefetch(int32_t y, int32_t last, const uint8_t* row, int32_t rowBytes) const {
        if (y + kPrefetchRows > last) return;
        double x = edges_[0].xa + (y + kPrefetchRows - edges_[0].ya) * slopes_[0];
        const double maxColumn = width_ - 1;
        x = x > 0 ? (x < maxColumn ? x : maxColumn) : 0;
        _mm_prefetch(reinterpret_cast<const char*>(row + kPrefetchRows * static_cast<ptrdiff_t>(rowBytes) +
                                                   static_cast<ptrdiff_t>(x)),
                     _MM_HINT_T0);
    }

    // Whether both edges lie left of the mask by the margin on the first
    // and the last sample line of row y, or both right of it: being
    // straight, they then do on every line between.
    bool Outside(int32_t y) const {
        const double top = y + kSampleOffsets.value[0], bottom = y + kSampleOffsets.value[kSubLines - 1];
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int e = 0; e < 2; ++e) {
            for (const double ys : {top, bottom}) {
                const double x = edges_[e].xa + (ys - edges_[e].ya) * slopes_[e];
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
        return hi < -kRunMargin || lo > width_ + kRunMargin;
    }

    // Row<false, true> with whole units: each value is T + S[j], T the
    // truncated value of sample line 0 (at least 0 here) and S[j] the
    // step to line j rounded to the nearest unit, so it lies within 1.5
    // units (and a rounding far below one) of Row's value, and within 2 of
    // the crossing it stands for, below it by less than 1: a value whose
    // fraction f is 2 .. 2^k - 3 has its crossing in its own sixteenth.
    // Two truncations and eight integer additions take the place of
    // thirty-two floating-point operations.
    __attribute__((always_inline)) bool IntegerRow(int y, uint8_t* row, RowSums& sums) const {
        const __m128d ys = _mm_set1_pd(y + kSampleOffsets.value[0]);
        const __m128d x0 = _mm_add_pd(xa_, _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(ys, ya_), dx_), r_));
        const __m128i t = _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(x0, scale_), bias_));
        const __m128i ta = _mm_shuffle_epi32(t, _MM_SHUFFLE(0, 0, 0, 0)), tb = _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 1, 1, 1));
        __m128i left[kSubLines / 4], right[kSubLines / 4];
        UnitFractions units;
        const __m128i fraction = _mm_set1_epi32((1 << shift_) - 1), two = _mm_set1_epi32(2);
        const __m128i limit = _mm_set1_epi32((1 << shift_) - 5), count = _mm_cvtsi32_si128(shift_);
        __m128i doubt = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int g = 0; g < kSubLines / 4; ++g) {
            const __m128i l = _mm_add_epi32(ta, _mm_load_si128(reinterpret_cast<const __m128i*>(unitSteps_[0]) + g));
            const __m128i r = _mm_add_epi32(tb, _mm_load_si128(reinterpret_cast<const __m128i*>(unitSteps_[1]) + g));
            // Doubtful when (f - 2) mod 2^k > 2^k - 5.
            doubt = _mm_or_si128(doubt, _mm_cmpgt_epi32(_mm_and_si128(_mm_sub_epi32(l, two), fraction), limit));
            doubt = _mm_or_si128(doubt, _mm_cmpgt_epi32(_mm_and_si128(_mm_sub_epi32(r, two), fraction), limit));
            left[g] = _mm_sra_epi32(l, count);
            right[g] = _mm_sra_epi32(r, count);
            units.left[g] = _mm_and_si128(l, fraction);
            units.right[g] = _mm_and_si128(r, fraction);
        }
        if (_mm_movemask_epi8(doubt) != 0) return false;
        return AddEnds<true>(y, left, right, row, sums, &units);
    }

    // The margin, in pixels, by which the run-level tests below keep away
    // from their limits: far more than the rounding of the crossings they
    // compute and than the distance (half a unit, at most 1/256 pixel)
    // between a value here and the crossing it stands for.
    static constexpr double kRunMargin = 1.0 / 64;

    // +1 when edge b lies right of edge a (or on it) on every sample line
    // of the run, -1 when left of it (or on it), else 0. Both edges are
    // straight, so their distance changes linearly: it keeps its sign
    // over the run when it does at both ends, each end being the run's
    // first (last) sample line where the distance there exceeds the
    // margin, or the two edges' common vertex above (below) the run,
    // where it is 0 (a line's tip). Where the exact crossings keep their
    // order, every value certain of its sixteenth lies in a sixteenth in
    // that order too (two crossings in swapped order by rounding lie far
    // closer than a unit, so in one sixteenth unless a boundary passes
    // between them, which no certain value lies near): min and max of the
    // two values' sixteenths are known without comparing them.
    static int32_t Order(const Edge& a, const Edge& b, int32_t yFirst, int32_t yLast) {
        const double top = yFirst + kSampleOffsets.value[0];
        const double bottom = yLast + kSampleOffsets.value[kSubLines - 1];
        const double dTop = InteriorCrossingX(b, top) - InteriorCrossingX(a, top);
        const double dBottom = InteriorCrossingX(b, bottom) - InteriorCrossingX(a, bottom);
        const bool vertexAbove = a.lo == b.lo && EndX(a, a.lo) == EndX(b, b.lo);
        const bool vertexBelow = a.hi == b.hi && EndX(a, a.hi) == EndX(b, b.hi);
        if (vertexAbove && vertexBelow) return 0;
        const auto sign = [](double d) { return d > kRunMargin ? 1 : (d < -kRunMargin ? -1 : 0); };
        const int32_t sTop = sign(dTop), sBottom = sign(dBottom);
        if (vertexAbove) return sBottom;
        if (vertexBelow) return sTop;
        return sTop == sBottom ? sTop : 0;
    }

    // The x of the edge's end whose y is `y` (its lo or hi).
    static double EndX(const Edge& e, double y) { return y == e.ya ? e.xa : e.xb; }

    // The rows of the run on whose sample lines both edges lie within the
    // mask's columns (by the margin): there holding the values to the mask
    // changes none of them. Found from where each edge meets the margins,
    // then checked on the range's first and last sample lines (the edges
    // are straight, so those two decide), shrunk by a row while the check
    // fails. freeFirst_ > freeLast_ when there are none.
    void HoldFreeRows(const Edge& a, const Edge& b, int32_t width, int32_t yFirst, int32_t yLast) {
        freeFirst_ = 1;
        freeLast_ = 0;
        const double left = kRunMargin, right = width - kRunMargin;
        double lo = yFirst, hi = yLast + 1.0;  // the y where both edges lie within
        for (const Edge* e : {&a, &b}) {
            const double slope = (e->xb - e->xa) / (e->yb - e->ya);
            if (slope == 0) {
                if (!(e->xa >= left && e->xa <= right)) return;
                continue;
            }
            const double yLeft = e->ya + (left - e->xa) / slope, yRight = e->ya + (right - e->xa) / slope;
            lo = std::max(lo, std::min(yLeft, yRight));
            hi = std::min(hi, std::max(yLeft, yRight));
        }
        if (!(lo <= hi)) return;
        int64_t first = static_cast<int64_t>(std::ceil(lo - kSampleOffsets.value[0]));
        int64_t last = static_cast<int64_t>(std::floor(hi - kSampleOffsets.value[kSubLines - 1]));
        first = std::max<int64_t>(first, yFirst);
        last = std::min<int64_t>(last, yLast);
        const auto inside = [&](int64_t y, int j) {
            const double ys = static_cast<double>(y) + kSampleOffsets.value[j];
            for (const Edge* e : {&a, &b}) {
                const double x = InteriorCrossingX(*e, ys);
                if (!(x >= left && x <= right)) return false;
            }
            return true;
        };
        for (int tries = 0; tries < 3 && first <= last && !inside(first, 0); ++tries) ++first;
        for (int tries = 0; tries < 3 && first <= last && !inside(last, kSubLines - 1); ++tries) --last;
        if (first > last || !inside(first, 0) || !inside(last, kSubLines - 1)) return;
        freeFirst_ = static_cast<int32_t>(first);
        freeLast_ = static_cast<int32_t>(last);
    }

    template <bool Hold, bool Ordered>
    __attribute__((always_inline)) bool Row(int y, uint8_t* row, RowSums& sums) const {
        const __m128d ys = _mm_set1_pd(y + kSampleOffsets.value[0]);
        const __m128d x0 = _mm_add_pd(xa_, _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(ys, ya_), dx_), r_));
        const __m128d v0 = _mm_add_pd(_mm_mul_pd(x0, scale_), bias_);
        const __m128d va = _mm_unpacklo_pd(v0, v0), vb = _mm_unpackhi_pd(v0, v0);
        __m128i left[kSubLines / 4], right[kSubLines / 4];
#pragma GCC unroll 8
        for (int p = 0; p < kSubLines / 2; ++p) {
            const __m128d a = _mm_add_pd(va, _mm_load_pd(steps_[0] + 2 * p));
            const __m128d b = _mm_add_pd(vb, _mm_load_pd(steps_[1] + 2 * p));
            __m128d lo = Ordered ? a : _mm_min_pd(a, b), hi = Ordered ? b : _mm_max_pd(a, b);
            if (Hold) {
                lo = _mm_min_pd(high_, _mm_max_pd(low_, lo));
                hi = _mm_min_pd(high_, _mm_max_pd(low_, hi));
            }
            const __m128i l = _mm_cvttpd_epi32(lo), r = _mm_cvttpd_epi32(hi);
            if (p % 2 == 0) {
                left[p / 2] = l;
                right[p / 2] = r;
            } else {
                left[p / 2] = _mm_unpacklo_epi64(left[p / 2], l);
                right[p / 2] = _mm_unpacklo_epi64(right[p / 2], r);
            }
        }
        // A value is certain when its fraction f (units within the
        // sixteenth) is neither 0 nor the last unit: (f + 1) mod 2^k >= 2.
        const __m128i fraction = _mm_set1_epi32((1 << shift_) - 1), one = _mm_set1_epi32(1);
        const __m128i two = _mm_set1_epi32(2), count = _mm_cvtsi32_si128(shift_);
        __m128i doubt = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int g = 0; g < kSubLines / 4; ++g) {
            doubt = _mm_or_si128(doubt, _mm_cmplt_epi32(_mm_and_si128(_mm_add_epi32(left[g], one), fraction), two));
            doubt = _mm_or_si128(doubt, _mm_cmplt_epi32(_mm_and_si128(_mm_add_epi32(right[g], one), fraction), two));
            left[g] = _mm_sra_epi32(left[g], count);
            right[g] = _mm_sra_epi32(right[g], count);
        }
        if (_mm_movemask_epi8(doubt) != 0) return false;
        return AddEnds<Ordered>(y, left, right, row, sums);
    }


    // The rest of a row whose ends are certain (sixteenths biased by one
    // pixel): the correction of spans within one pixel, the coverage of
    // each side's pixels, and the writes.
    template <bool Ordered>
    __attribute__((always_inline)) bool AddEnds(int y, __m128i left[kSubLines / 4], __m128i right[kSubLines / 4],
                                                uint8_t* row, RowSums& sums, const UnitFractions* units = nullptr) const {
        // Pixels biased by one from here on.
        const int32_t left0 = _mm_cvtsi128_si32(left[0]), left15 = Lane(left[3], 3);
        const int32_t right0 = _mm_cvtsi128_si32(right[0]), right15 = Lane(right[3], 3);
        const int32_t leftFirst = std::min(left0, left15) >> 4;
        const int32_t rightLast = std::max(right0, right15) >> 4;
        // In an ordered run the width of the span changes linearly from
        // the first sample line to the last; when both hold more than
        // seventeen sixteenths, every line's span (whose ends are those
        // sixteenths) reaches past its first pixel, and no line needs the
        // correction.
        if (!Ordered || right0 - left0 < 18 || right15 - left15 < 18) CorrectWithinPixel(y, left, right, units);
        EndProfile l, r;
        if (!l.Gather(left, leftFirst) || !r.Gather(right, rightLast - 3)) {
            AddSpreadEnds(left, right, row, sums);
            return true;
        }
        // Unbiased. Pixel x gets the left side's coverage less the right
        // side's: 256 between the sides, nothing right of the mask.
        const int32_t lf = l.first - 1, rf = r.first - 1;
        const int32_t end = std::min(rf + 4, width_);
        if (lf + 4 <= rf) {
            for (int k = 0; k < 4; ++k) {
                if (lf + k < end) AddCoverage(row + lf + k, l.g[k]);
            }
            for (int32_t x = lf + 4, stop = std::min(rf, end); x < stop; ++x) StoreMaskByte(row + x, 255);
            for (int k = 0; k < 4; ++k) {
                if (rf + k < end) AddCoverage(row + rf + k, 16 * kSubLines - r.g[k]);
            }
        } else {
            // The sides' pixels meet (rf - lf is -3 .. 3, and at most eight
            // pixels get coverage): pixel lf + o gets left[o] - right[o -
            // (rf - lf) + 3].
            const int32_t left[8] = {l.g[0], l.g[1], l.g[2], l.g[3], 256, 256, 256, 256};
            const int32_t right[14] = {0, 0, 0, r.g[0], r.g[1], r.g[2], r.g[3], 256, 256, 256, 256, 256, 256, 256};
            const int32_t shift = 3 - (rf - lf);
            for (int32_t o = 0; o < end - lf; ++o) AddCoverage(row + lf + o, left[o] - right[o + shift]);
        }
        return true;
    }

    // Lines whose span lies within one pixel but not within one sixteenth
    // must add (int)(16 * (frac(xr) - frac(xl))) of the exact ends, which
    // can be one less than their sixteenths give; as in TwoEdgeRows, such
    // a left end moves one sixteenth right. The exact ends are taken for
    // those lines only.
    //
    // With the values' fractions within their sixteenths (units, of ends
    // never held to the mask, from IntegerRow, each within (f - 1, f + 2)
    // of its crossing's) the comparison is mostly settled without them:
    // the line's share falls one short exactly when the right crossing
    // lies less far into its sixteenth than the left one, which is so
    // when fr <= fl - 4 and not so when fr >= fl + 4 (the share's own
    // rounding is far below a unit). The exact ends are taken only for
    // the few lines in between.
    __attribute__((always_inline)) void CorrectWithinPixel(int y, __m128i left[kSubLines / 4],
                                                           const __m128i right[kSubLines / 4],
                                                           const UnitFractions* units) const {
        __m128i within[kSubLines / 4];
        __m128i any = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int g = 0; g < kSubLines / 4; ++g) {
            const __m128i onePixel = _mm_cmpeq_epi32(_mm_srai_epi32(left[g], 4), _mm_srai_epi32(right[g], 4));
            within[g] = _mm_andnot_si128(_mm_cmpeq_epi32(left[g], right[g]), onePixel);
            any = _mm_or_si128(any, within[g]);
        }
        if (_mm_movemask_epi8(any) == 0) return;
        if (units == nullptr) {
            CorrectLines(y, left, right, within);
            return;
        }
        const __m128i minusFour = _mm_set1_epi32(-4), four = _mm_set1_epi32(4);
        __m128i unsettled = _mm_setzero_si128();
#pragma GCC unroll 4
        for (int g = 0; g < kSubLines / 4; ++g) {
            const __m128i d = _mm_sub_epi32(units->right[g], units->left[g]);
            const __m128i short1 = _mm_and_si128(within[g], _mm_cmpgt_epi32(minusFour, _mm_sub_epi32(d, _mm_set1_epi32(1))));
            left[g] = _mm_sub_epi32(left[g], short1);  // one sixteenth right: short1 is -1 there
            within[g] = _mm_and_si128(within[g], _mm_and_si128(_mm_cmpgt_epi32(d, minusFour), _mm_cmpgt_epi32(four, d)));
            unsettled = _mm_or_si128(unsettled, within[g]);
        }
        if (_mm_movemask_epi8(unsettled) != 0) CorrectLines(y, left, right, within);
    }

    __attribute__((noinline)) void CorrectLines(int y, __m128i left[kSubLines / 4], const __m128i right[kSubLines / 4],
                                                const __m128i within[kSubLines / 4]) const {
        alignas(16) int32_t l[kSubLines], r[kSubLines], w[kSubLines];
        for (int g = 0; g < kSubLines / 4; ++g) {
            _mm_store_si128(reinterpret_cast<__m128i*>(l) + g, left[g]);
            _mm_store_si128(reinterpret_cast<__m128i*>(r) + g, right[g]);
            _mm_store_si128(reinterpret_cast<__m128i*>(w) + g, within[g]);
        }
        const double dw = width_;
        for (int j = 0; j < kSubLines; ++j) {
            if (w[j] == 0) continue;
            const double ys = y + kSampleOffsets.value[j];
            const double xa = InteriorCrossingX(edges_[0], ys), xb = InteriorCrossingX(edges_[1], ys);
            double xl = xa < xb ? xa : xb, xr = xb > xa ? xb : xa;
            xl = xl < 0 ? 0 : (xl > dw ? dw : xl);
            xr = xr < 0 ? 0 : (xr > dw ? dw : xr);
            const int32_t i = (l[j] >> 4) - 1;  // the pixel, unbiased
            const int32_t exact = static_cast<int32_t>(16 * ((xr - i) - (xl - i)));
            l[j] -= exact - ((r[j] & 15) - (l[j] & 15));
        }
        for (int g = 0; g < kSubLines / 4; ++g) left[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(l) + g);
    }

    // Ends that spread over more than four pixels go through the row sums.
    __attribute__((noinline)) void AddSpreadEnds(const __m128i left[kSubLines / 4], const __m128i right[kSubLines / 4], uint8_t* row,
                       RowSums& sums) const {
        alignas(16) int32_t l[kSubLines], r[kSubLines];
        for (int g = 0; g < kSubLines / 4; ++g) {
            // Unbiased: one pixel is 16 sixteenths.
            _mm_store_si128(reinterpret_cast<__m128i*>(l) + g, _mm_sub_epi32(left[g], _mm_set1_epi32(16)));
            _mm_store_si128(reinterpret_cast<__m128i*>(r) + g, _mm_sub_epi32(right[g], _mm_set1_epi32(16)));
        }
        int32_t first, last, unused;
        sums.Begin();
        AddRowEnds(sums.delta, l, 1, &first, &unused);
        AddRowEnds(sums.delta, r, -1, &unused, &last);
        sums.Touch(first, last);
        sums.Flush(row);
    }

    __m128d xa_, ya_, dx_, r_;           // lanes: edge a, edge b
    __m128d scale_, bias_, low_, high_;  // units
    alignas(16) double steps_[2][kSubLines];  // j * step of each edge
    Edge edges_[2];
    int32_t shift_ = 0;
    int32_t width_ = 0;
    int32_t freeFirst_ = 1, freeLast_ = 0;  // the rows that need no holding
    bool ordered_ = false;
    bool integerSteps_ = false;  // hold-free rows take IntegerRow
    alignas(16) int32_t unitSteps_[2][kSubLines];  // steps_ rounded to whole units
    double slopes_[2] = {0, 0};  // of each edge, pixels per row                   // edge 0 lies left of edge 1 on every line
};

// The last row of a run of two-edge rows that begins at row y: the last
// row up to `limit` whose sample lines all lie before `stop`, as the run's
// loop below finds it (at least y).
int32_t RunLastRow(int32_t y, int32_t limit, double stop) {
    const double lastLine = kSampleOffsets.value[kSubLines - 1];
    if (limit <= y || !((y + 1) + lastLine < stop)) return y;
    const double guess = std::floor(stop - lastLine);
    int32_t last = guess >= limit ? limit : static_cast<int32_t>(std::max<double>(guess, y));
    while (last > y && !(last + lastLine < stop)) --last;
    while (last < limit && (last + 1) + lastLine < stop) ++last;
    return last;
}

}  // namespace
#endif

// Rows are visited top to bottom with the list of edges that meet them. A
// row crossed by the same two edges on all its sample lines (most rows of a
// line's outline) is summed sixteen lines at once; any other row line by
// line, crossings sorted and spans taken by the winding rule. Either way
// the row's coverage is gathered in RowSums and added to the mask once.
bool FillPolygonAntialiased(const LineMask& mask, const DoublePoint* v, int n) {
    return FillPolygonAntialiased(mask, v, n, FillRows{});
}

bool FillPolygonAntialiased(const LineMask& mask, const DoublePoint* v, int n, const FillRows& rowSet) {
    if (n <= 2 || !UsableMask(mask) || !AllFinite(v, n)) return false;
    double xlo, xhi;
    Extent(v, n, &DoublePoint::x, &xlo, &xhi);
    const int width = mask.width;
    const int xFirst = std::max(0, static_cast<int>(xlo));
    const int xEnd = std::min(width + 1, static_cast<int>(xhi) + 1);
    if (xEnd - xFirst <= 0) return false;
    int yMin, yMax;
    if (!RowRange(mask, v, n, &yMin, &yMax)) return false;

    FillScratch& scratch = Scratch();
    // width + 2 entries, and a few more that the two-edge rows may add 0 to.
    const size_t entries = static_cast<size_t>(width) + 2 + 8;
    if (scratch.rowDelta.size() < entries) scratch.rowDelta.assign(entries, 0);
    ActiveEdges& edges = scratch.edges;
    edges.Build(v, n);
    RowSums sums{scratch.rowDelta.data(), width, 0, 0};
    const double dw = width;
    alignas(16) double ys[kSubLines];

    int bandLast = -1;
    for (int y = yMin; y <= yMax; ++y) {
        if (y > bandLast) {
            y = rowSet.FirstFrom(y);
            if (y > yMax || rowSet.Stopped()) break;
            bandLast = rowSet.BandLast(y);
        }
        const double first = y + kSampleOffsets.value[0], last = y + kSampleOffsets.value[kSubLines - 1];
        edges.BeginRow(first, last);
        if (edges.Exhausted()) break;
#if defined(__SSE2__)
        if (edges.ActiveCount() == 2 && width < kPackedWidthLimit) {
            const Edge& a = edges.Active(0);
            const Edge& b = edges.Active(1);
            if (a.lo < first && b.lo < first && a.hi > last && b.hi > last) {
                // A run of such rows: up to the last row whose sample lines
                // all lie before the end of either edge and before the
                // start of the next edge (in y).
                const double stop = std::min(std::min(a.hi, b.hi), edges.NextStart());
                const TwoEdgeRows rows(a, b, width);
                CertifiedTwoEdgeRows certified;
                const int32_t last = RunLastRow(y, std::min(yMax, bandLast), stop);
                if (certified.Init(a, b, width, y, last)) {
                    certified.AddRows(y, last, mask, rows, sums);
                } else {
                    for (int32_t r = y; r <= last; ++r) rows.AddExactRow(r, mask.data + static_cast<ptrdiff_t>(r) * mask.rowBytes, sums);
                }
                y = last;
                continue;
            }
        }
#endif
        RowSampleLines(y, ys);
        sums.Begin();
        for (int j = 0; j < kSubLines; ++j) {
            const size_t count = edges.Sample(ys[j]);
            if (count == 0) continue;
            ForEachSpan(edges.crossings(), count, [&](double xl, double xr) {
                if (xr < 0 || xl >= dw) return;
                sums.AddSpan(xl < 0 ? 0 : xl, xr > dw ? dw : xr);
            });
        }
        sums.Flush(mask.data + static_cast<ptrdiff_t>(y) * mask.rowBytes);
    }
    return true;
}

}  // namespace velmark
