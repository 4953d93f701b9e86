#include "engine/effect_renderer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/ms_random.h"
#include "engine/polygon_fill.h"
#include "base/geometry.h"
#include "shape/stroke_outline.h"

namespace velmark {

namespace {

constexpr double kRandMax = 32767.0;

// A render never builds more path segments or visits more positions than
// these, whatever the layout holds. A full-page ellipse on a B4 page at
// 600 dpi has about 34 000 segments; only paths some thirty times that long
// reach the limits, and they then end early instead of running for hours.
constexpr size_t kMaxPathSegments = size_t{1} << 20;
constexpr int64_t kMaxWalkPositions = int64_t{1} << 22;

// 32-bit product with wrap-around, as the engine's integer arithmetic has
// always been formed.
inline int32_t Mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

struct Mapping {
    int32_t width, height, side;
    double offX, offY;
    bool fit;
};

Mapping MakeMapping(int32_t width, int32_t height, uint8_t relationship) {
    Mapping m{width, height, width < height ? width : height, 0, 0, relationship == 0};
    switch (relationship) {
        case 0:
        case 2:
            break;
        case 1:
            m.offX = width > height ? (width - height) * 0.5 : 0;
            m.offY = height > width ? (height - width) * 0.5 : 0;
            break;
        case 3:
            m.offX = width > height ? width - height : 0;
            m.offY = height > width ? height - width : 0;
            break;
        default:
            // Unknown relationships map like "Top-Left": side-based, no offset.
            break;
    }
    return m;
}

DoublePoint ToPixel(const Mapping& m, const IntPoint& p) {
    if (m.fit) return {Mul32(m.width, p.x) / 100.0, Mul32(m.height, p.y) / 100.0};
    return {m.offX + Mul32(m.side, p.x) / 100.0, m.offY + Mul32(m.side, p.y) / 100.0};
}

DoublePoint ToPixelRadius(const Mapping& m, const IntPoint& p) {
    if (m.fit) return {Mul32(m.width, p.x) / 100.0, Mul32(m.height, p.y) / 100.0};
    return {Mul32(m.side, p.x) / 100.0, Mul32(m.side, p.y) / 100.0};
}

void AddSegment(std::vector<PathSegment>& path, double x0, double y0, double x1, double y1, double angle) {
    PathSegment s;
    s.x0 = x0;
    s.y0 = y0;
    s.x1 = x1;
    s.y1 = y1;
    s.length = std::sqrt((x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0));
    s.endDistance = (path.empty() ? 0.0 : path.back().endDistance) + s.length;
    s.angle = angle;
    path.push_back(s);
}

// The segment whose [start, endDistance) holds d; the hint is tried first.
// d at (or past) the path's end belongs to the last segment of non-zero
// length.
size_t FindSegment(const std::vector<PathSegment>& path, double d, size_t hint) {
    const size_t n = path.size();
    if (hint >= n) hint = n - 1;
    if (!(d < path.back().endDistance)) {
        for (size_t k = n; k-- > 0;) {
            if (path[k].length != 0) return k;
        }
        return n - 1;
    }
    const auto start = [&](size_t k) { return k == 0 ? 0.0 : path[k - 1].endDistance; };
    size_t k = hint;
    if (d < start(k)) {
        while (k > 0 && d < start(k)) --k;
    } else {
        while (k + 1 < n && d >= path[k].endDistance) ++k;
    }
    return k;
}

// The part [*enter, *leave] of the ray from (x, y) along (cosA, sinA), up
// to `length`, that comes within a pixel of the positions whose rounded
// coordinates lie in the image (0..width-1, 0..height-1). False when the
// ray never comes that close.
bool RayThroughImage(double x, double y, double cosA, double sinA, double length, int32_t width,
                     int32_t height, double* enter, double* leave) {
    double lo = 0, hi = length;
    const auto slab = [&](double origin, double dir, double min, double max) {
        if (dir == 0) return origin > min && origin < max;
        double t0 = (min - origin) / dir, t1 = (max - origin) / dir;
        if (t0 > t1) std::swap(t0, t1);
        lo = std::fmax(lo, t0);
        hi = std::fmin(hi, t1);
        return lo <= hi;
    };
    if (!slab(x, cosA, -2.5, width + 0.5) || !slab(y, sinA, -2.5, height + 0.5)) return false;
    *enter = lo;
    *leave = hi;
    return true;
}

inline uint8_t ClampPercentByte(uint8_t v) { return v > 100 ? 100 : v; }

// Sets the bytes of mask rows [first, end) (with their padding) to 0, only
// where they are not 0 already: a fresh mask's pages that no line reaches
// are read, never written, and so take no memory. When the preview may be
// reading them, byte by byte as relaxed atomic stores.
void ClearRows(const LineMask& mask, int32_t first, int32_t end, bool readers) {
    uint8_t* data = mask.data + static_cast<ptrdiff_t>(first) * mask.rowBytes;
    const size_t bytes = static_cast<size_t>(end - first) * static_cast<size_t>(mask.rowBytes);
    if (!readers) {
        constexpr size_t kBlock = 4096;
        for (size_t at = 0; at < bytes; at += kBlock) {
            const size_t n = std::min(kBlock, bytes - at);
            uint64_t any = 0;
            size_t k = 0;
            for (; k + 8 <= n; k += 8) {
                uint64_t word;
                std::memcpy(&word, data + at + k, 8);
                any |= word;
            }
            for (; k < n; ++k) any |= data[at + k];
            if (any != 0) std::memset(data + at, 0, n);
        }
        return;
    }
    // Only the calling thread writes these rows, so reading them plainly
    // races with nothing.
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        if (word == 0) continue;
        for (size_t k = i; k < i + 8; ++k) {
            if (data[k] != 0) StoreMaskByte(data + k, 0);
        }
    }
    for (; i < bytes; ++i) {
        if (data[i] != 0) StoreMaskByte(data + i, 0);
    }
}

// The fill threads of one render. The walk hands them the lines' outlines
// in batches (a few slots of them in turn, so that memory stays small
// whatever the number of lines); every thread fills every outline of
// every batch, in order, into the bands of rows it owns (FillRows), after
// clearing those rows when the mask is to be cleared.
class FillThreads {
public:
    // Starts `threads` threads; Started() is false when they could not all
    // be started (none runs then).
    // `poll` is called on the calling thread every few milliseconds while it
    // waits for the fill threads (the host's abort test); it may set
    // `cancel`.
    FillThreads(const LineMask& mask, bool antialias, bool clear, bool readers, int32_t threads, int32_t bandRows,
                const std::atomic<uint8_t>& cancel, std::function<void()> poll)
        : mask_(mask), antialias_(antialias), clear_(clear), readers_(readers), stride_(threads),
          bandRows_(bandRows), cancel_(cancel), poll_(std::move(poll)) {
        try {
            threads_.reserve(static_cast<size_t>(threads));
            for (int32_t phase = 0; phase < threads; ++phase) threads_.emplace_back([this, phase] { Work(phase); });
            acquired_ = true;  // slot 0 starts free
        } catch (const std::system_error&) {
            Stop();
            threads_.clear();
        }
    }

    ~FillThreads() { Stop(); }

    FillThreads(const FillThreads&) = delete;
    FillThreads& operator=(const FillThreads&) = delete;

    bool Started() const { return !threads_.empty(); }

    // Hands over one outline (n > 1 vertices), in the walk's order. Returns
    // at once, without it, after a cancel; rethrows the exception of a
    // fill thread that failed.
    void Add(const DoublePoint* v, int32_t n) {
        if (!acquired_ && !AcquireSlot()) return;
        LineBatch& batch = slots_[published_ % kSlots];
        batch.points.insert(batch.points.end(), v, v + n);
        batch.counts.push_back(n);
        batch.rows += RowExtent(v, n);
        if (batch.rows >= kBatchRows || batch.points.size() >= kBatchPoints) Publish();
    }

    // Hands over the last batch, waits until every thread has filled
    // everything (or stopped after a cancel) and joins them; rethrows the
    // exception of a fill thread that failed.
    void Finish() {
        if (acquired_ && !slots_[published_ % kSlots].counts.empty()) Publish();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        work_.notify_all();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const int32_t all = static_cast<int32_t>(threads_.size());
            WaitPolling(lock, [&] { return exited_ == all; });
        }
        Join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    static constexpr int kSlots = 4;
    // A batch is handed over once it holds this many rows of outlines (a
    // few milliseconds of filling) or this many vertices (a megabyte). Each
    // hand-over wakes the threads, and the walk waits for a free slot, so
    // batches much smaller than this spend more time waking than filling.
    static constexpr int64_t kBatchRows = int64_t{1} << 17;
    static constexpr size_t kBatchPoints = size_t{1} << 16;

    struct LineBatch {
        std::vector<DoublePoint> points;  // the outlines, one after the other
        std::vector<int32_t> counts;      // vertices of each outline
        int64_t rows = 0;                 // rows of the mask the outlines span
    };

    // The mask rows an outline spans (the measure of a batch's work); 0
    // when a y is not finite (the outline draws nothing).
    int64_t RowExtent(const DoublePoint* v, int32_t n) const {
        double lo = v[0].y, hi = v[0].y;
        for (int32_t k = 0; k < n; ++k) {
            if (!std::isfinite(v[k].y)) return 0;
            lo = std::min(lo, v[k].y);
            hi = std::max(hi, v[k].y);
        }
        lo = std::max(lo, 0.0);
        hi = std::min(hi, static_cast<double>(mask_.height));
        return hi >= lo ? static_cast<int64_t>(hi - lo) + 1 : 0;
    }

    bool Halted() const {
        return cancel_.load(std::memory_order_relaxed) == 1 || halt_.load(std::memory_order_relaxed) == 1;
    }

    void Publish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_[published_ % kSlots] = stride_;
            ++published_;
        }
        acquired_ = false;
        work_.notify_all();
    }

    // Waits until the next slot's batch has been filled by every thread.
    // False after a cancel, or when a thread failed (then its exception is
    // rethrown here).
    bool AcquireSlot() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            const int slot = static_cast<int>(published_ % kSlots);
            WaitPolling(lock, [&] { return pending_[slot] == 0 || Halted() || exited_ > 0; });
            if (pending_[slot] == 0 && !Halted()) {
                LineBatch& batch = slots_[slot];
                batch.points.clear();
                batch.counts.clear();
                batch.rows = 0;
                acquired_ = true;
                return true;
            }
        }
        if (failure_) {
            Stop();
            std::rethrow_exception(failure_);
        }
        return false;
    }

    void Work(int32_t phase) {
        try {
            if (clear_) {
                for (int64_t y = static_cast<int64_t>(phase) * bandRows_; y < mask_.height && !Halted();
                     y += static_cast<int64_t>(stride_) * bandRows_) {
                    const int32_t end = static_cast<int32_t>(std::min<int64_t>(y + bandRows_, mask_.height));
                    ClearRows(mask_, static_cast<int32_t>(y), end, readers_);
                }
            }
            const FillRows rows{bandRows_, stride_, phase, &cancel_};
            for (int64_t next = 0;; ++next) {
                const LineBatch* batch;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    work_.wait(lock, [&] { return published_ > next || closing_ || Halted(); });
                    if (Halted() || published_ <= next) break;
                    batch = &slots_[next % kSlots];
                }
                const DoublePoint* outline = batch->points.data();
                for (const int32_t n : batch->counts) {
                    if (Halted()) break;
                    if (antialias_) {
                        FillPolygonAntialiased(mask_, outline, n, rows);
                    } else {
                        FillPolygon(mask_, outline, n, rows);
                    }
                    outline += n;
                }
                bool last;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    last = --pending_[next % kSlots] == 0;
                }
                if (last) free_.notify_all();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            halt_.store(1);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++exited_;
        }
        free_.notify_all();
        work_.notify_all();
    }

    // Waits on free_ until `done` holds, calling poll_ (without the lock)
    // every few milliseconds meanwhile.
    template <class Done>
    void WaitPolling(std::unique_lock<std::mutex>& lock, Done done) {
        constexpr auto kPollEvery = std::chrono::milliseconds(2);
        while (!free_.wait_for(lock, kPollEvery, done)) {
            if (!poll_) continue;
            lock.unlock();
            poll_();
            lock.lock();
        }
    }

    void Join() {
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
            halt_.store(1);
        }
        work_.notify_all();
        free_.notify_all();
        Join();
    }

    const LineMask mask_;
    const bool antialias_, clear_, readers_;
    const int32_t stride_, bandRows_;
    const std::atomic<uint8_t>& cancel_;
    const std::function<void()> poll_;
    std::atomic<uint8_t> halt_{0};  // 1: stop now (a failure, or an unwinding render)

    std::mutex mutex_;
    std::condition_variable work_;  // a batch was handed over, or the walk ended
    std::condition_variable free_;  // a slot was filled by every thread, or a thread ended
    LineBatch slots_[kSlots];
    int32_t pending_[kSlots] = {};  // threads that have yet to fill the slot's batch
    int64_t published_ = 0;         // batches handed over; batch i lives in slot i % kSlots
    bool closing_ = false;          // no batch follows the ones handed over
    int32_t exited_ = 0;            // threads that have ended
    std::exception_ptr failure_;
    bool acquired_ = false;         // the walk may fill slot published_ % kSlots
    std::vector<std::thread> threads_;
};

// Rows per band of the fill threads: a line's outline is set up again in
// every band it crosses, so bands of a few hundred rows cost less than
// narrower ones, and a B4 page still has dozens of them to share out.
constexpr int32_t kDefaultBandRows = 256;

}  // namespace

uint32_t RenderSeed() {
    const char* seed = std::getenv("VELMARK_SEED");
    if (seed != nullptr) {
        if (const std::optional<uint32_t> value = ParseSeed(seed)) return *value;
        // Said once per process: a render never stops for it.
        static std::atomic<bool> said{false};
        if (!said.exchange(true)) {
            std::fprintf(stderr,
                         "velmark: VELMARK_SEED=%s is not a seed (a whole number from 0 to %u); "
                         "renders are seeded from the clock\n",
                         seed, static_cast<unsigned>(kLargestSeed));
        }
    }
    return static_cast<uint32_t>(std::time(nullptr));
}

EffectRenderer& Renderer() {
    static EffectRenderer renderer;
    return renderer;
}

bool EffectRenderer::AllocateMask(const ImageRect& rect) {
    imageLeft = rect.left;
    imageTop = rect.top;
    imageBottom = rect.bottom;
    imageRight = rect.right;
    const int64_t w = static_cast<int64_t>(imageRight) - imageLeft;
    const int64_t h = static_cast<int64_t>(imageBottom) - imageTop;
    ReleaseMask();
    if (w <= 0 || h <= 0) return true;  // an empty rectangle: an empty mask
    if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max() ||
        w * h > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    // Fresh zeroed memory: a large block comes straight from the system
    // already cleared, and its pages take memory only once written.
    auto* buffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(w * h), 1));
    if (buffer == nullptr) return false;
    maskBuffer.reset(buffer);
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    maskSize = static_cast<int32_t>(w * h);
    mask = LineMask{buffer, width, height, width};
    return true;
}

void EffectRenderer::ReleaseMask() {
    maskBuffer.reset();
    mask = LineMask{};
    width = height = 0;
    maskSize = 0;
}

std::vector<PathSegment> EffectRenderer::BuildBasePath() const {
    std::vector<PathSegment> path;
    const LayoutData& layout = params.layout;
    const Mapping m = MakeMapping(width, height, params.locationRelationship);

    if (!layout.circleMode) {
        const std::vector<IntPoint>& pts = layout.points;
        for (size_t k = 1; k < pts.size() && path.size() < kMaxPathSegments; ++k) {
            const DoublePoint a = ToPixel(m, pts[k - 1]);
            const DoublePoint b = ToPixel(m, pts[k]);
            AddSegment(path, a.x, a.y, b.x, b.y, std::atan2(b.y - a.y, b.x - a.x));
        }
        return path;
    }

    if (layout.points.size() < 3) return path;
    const DoublePoint c = ToPixel(m, layout.points[0]);
    const DoublePoint r = ToPixelRadius(m, layout.points[1]);
    const double b = layout.points[2].x;
    const double mv = layout.points[2].y;
    const double circ = std::sqrt((r.x * r.x + r.y * r.y) * 0.5) * kTwoPi;
    const double vStart = circ * ((b - 90) * kPi / 180) / kTwoPi;
    const double w = circ * (mv * kPi / 180) / kTwoPi;
    const double end = vStart + w;
    if (!std::isfinite(vStart) || !std::isfinite(end) || !(circ > 0)) return path;

    const auto pointAt = [&](double v) {
        const double a = v * kTwoPi / circ;
        return DoublePoint{std::cos(a) * r.x + c.x, std::sin(a) * r.y + c.y};
    };
    // Every segment's angle is a quarter turn back from the direction that
    // points from its start to the centre, so "Along path" lines point at
    // the centre, also on an ellipse.
    const auto centreAngle = [&](const DoublePoint& p0) { return std::atan2(c.y - p0.y, c.x - p0.x) - kHalfPi; };

    // A clockwise sweep is walked forwards from the begin angle in steps of
    // 1, an anticlockwise one backwards in steps of -1. The segments keep the
    // centre-facing angle either way, so the sides mean the same on both
    // ("Right / Inside" points at the centre); the closing segment takes its
    // direction of travel on a clockwise walk and the reverse of it on an
    // anticlockwise one, which is what a clockwise walk would give the same
    // piece of arc.
    if (!(end > vStart) && !(end < vStart)) return path;
    const double step = end > vStart ? 1 : -1;
    const auto before = [&](double v) { return step > 0 ? v < end : v > end; };
    double v = vStart;
    DoublePoint prev = pointAt(v);
    for (v += step; before(v) && path.size() < kMaxPathSegments; v += step) {
        const DoublePoint p = pointAt(v);
        AddSegment(path, prev.x, prev.y, p.x, p.y, centreAngle(prev));
        prev = p;
    }
    if (!path.empty()) {
        const DoublePoint p = pointAt(v);
        const double angle = step > 0 ? std::atan2(p.y - prev.y, p.x - prev.x)
                                      : std::atan2(prev.y - p.y, prev.x - p.x);
        AddSegment(path, prev.x, prev.y, p.x, p.y, angle);
    }
    return path;
}

double EffectRenderer::MaskReach(double x, double y, double angle, double maxLen) const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle)) return 0;
    int32_t px = TruncateToInt(x + 0.5), py = TruncateToInt(y + 0.5);
    const double cosA = std::cos(angle), sinA = std::sin(angle);
    if ((px < 0 && cosA < 0) || (px > width - 1 && cosA > 0) || (py < 0 && sinA < 0) ||
        (py > height - 1 && sinA > 0))
        return 0;
    if (maxLen < 0) return 0;
    // Shortcuts that give exactly the walk's answer: a walk that never comes
    // near the image, or that starts outside it with no selection to meet
    // (positions in the image then keep the value 0 of the first step),
    // ends with 0; so does one that has passed the image without meeting
    // the selection.
    double enter = 0, leave = 0;
    if (!RayThroughImage(x, y, cosA, sinA, maxLen + 2, width, height, &enter, &leave)) return 0;
    const bool startsOutside = px < 0 || py < 0 || px >= width || py >= height;
    if (startsOutside && selectionMask == nullptr) return 0;
    bool inside = false;
    double distance = 0;
    int value = 255;
    double xf = x, yf = y;
    do {
        if (px < 0 || py < 0 || px >= width || py >= height) {
            value = 0;
        } else if (selectionMask != nullptr) {
            value = selectionMask[static_cast<ptrdiff_t>(py) * selectionRowBytes + px];
        }
        if (value >= 128) {
            inside = true;
        } else if (inside) {
            break;
        } else if (distance > leave) {
            return 0;
        }
        xf += cosA;
        yf += sinA;
        px = TruncateToInt(xf + 0.5);
        py = TruncateToInt(yf + 0.5);
        distance = std::sqrt((xf - x) * (xf - x) + (yf - y) * (yf - y));
    } while (distance <= maxLen);
    if (!inside) return 0;
    return distance < maxLen ? distance : maxLen;
}

void EffectRenderer::ReportProgress(double done, double total) {
    const int32_t d = TruncateToInt(done), t = TruncateToInt(total);
    RenderProgressSink* sink = progressTarget.load();
    if (sink != nullptr) {
        int perMille = 0;
        if (d > 0 && t > 0) perMille = static_cast<int>(static_cast<int64_t>(d) * 1000 / t);
        sink->PostRenderProgress(perMille);
        return;
    }
    reportedDone_ = d;
    reportedTotal_ = t;
    if (hostProgress != nullptr && hostProgress(d, t)) cancel.store(1);
}

void EffectRenderer::AskHostAgain() {
    if (progressTarget.load() == nullptr && hostProgress != nullptr && hostProgress(reportedDone_, reportedTotal_)) {
        cancel.store(1);
    }
}

void EffectRenderer::WalkLines(uint32_t seed, const std::function<void(const LinePlacement&)>& place) {
    MsRandom rng(seed);
    const std::vector<PathSegment> path = BuildBasePath();
    if (cancel.load() == 1 || path.empty()) return;

    const double total = path.back().endDistance;
    // A preset may hold a spacing of 0 or less; the walk then steps by 1.
    const int32_t space = params.space > 0 ? params.space : 1;
    const double minLen = params.minLength / 100.0;
    const double minThick = params.minThickness / 100.0;
    double thick = params.thickness;
    size_t hint = 0;
    double shift = 0;

    int64_t positions = 0;
    for (double pos = 0; pos <= total && positions < kMaxWalkPositions; pos += space, ++positions) {
        ReportProgress(pos, total);
        if (cancel.load() == 1) break;
        const size_t k0 = FindSegment(path, pos, hint);
        hint = k0;
        double t = pos;
        if (params.wavering != 0) {
            const int r = rng.Next();
            t = (2 * r / kRandMax - 1) * Mul32(Mul32(params.wavering, 50), space) / 100 + pos;
        }
        if (t < 0 || t > total) continue;
        const size_t k = FindSegment(path, t, k0);
        const PathSegment& s = path[k];
        const double start = k == 0 ? 0.0 : path[k - 1].endDistance;
        const double D = (t - start) / (s.endDistance - start);
        const double x = D * s.x1 + (1 - D) * s.x0;
        const double y = (1 - D) * s.y0 + D * s.y1;

        double theta;
        if (params.drawAngle == DrawAngleAlongPath) {
            theta = s.angle + kHalfPi;
        } else {
            theta = (params.drawAngle * kPi + kNinetyPi) / 180;
        }
        if (params.sticking > 0) {
            const int r1 = rng.Next();
            const int32_t sign = (r1 % 2 == 0) ? -1 : 1;
            const int r2 = rng.Next();
            shift = (r2 / kRandMax) * Mul32(sign, params.sticking);
        }
        const double rl = rng.Next() / kRandMax;
        const double rt = rng.Next() / kRandMax;

        // A base point or angle that is not a number (a path of zero length)
        // places no line; its random draws are already made.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(theta)) continue;

        for (int i = 0; i < 2; ++i) {
            if (i == 0 && params.direction == 1) continue;
            if (i == 1 && params.direction == 0) continue;
            const double maxLen = params.length;
            double limit = maxLen;
            if (params.createFromMask == 1) limit = MaskReach(x, y, theta - (i == 1 ? kPi : 0), maxLen);
            double lengthPercent = (minLen + (1 - minLen) * rl) * (limit * 100 / maxLen);
            if (!(lengthPercent > 0)) lengthPercent = 0;  // also a NaN from a zero length
            if (lengthPercent > 100) lengthPercent = 100;
            if (minThick < 1) thick = (minThick + (1 - minThick) * rt) * params.thickness;
            place(LinePlacement{x, y, theta, shift, lengthPercent, thick, i});
        }
    }
}

int32_t EffectRenderer::ThreadCount() const {
    if (renderThreads > 0) return std::min(renderThreads, 256);
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int32_t>(std::min(n, 256u));
}

void EffectRenderer::Render() { Render(RenderSeed()); }

void EffectRenderer::Render(uint32_t seed) {
    params.shape.CopyTo(workShape);
    cancel.store(0);
    workShape.fixReleasePoint = params.fixReleasePoint == 1;
    workShape.releasePosition = ClampPercentByte(params.releasePosition);
    workShape.technicalNib = params.nib == 1;

    // The preview may be reading the mask while it is cleared and drawn.
    const bool readers = progressTarget.load() != nullptr;
    const bool antialias = params.antialias == 1;
    const int32_t bandRows = renderBandRows > 0 ? renderBandRows : kDefaultBandRows;
    int32_t threads = ThreadCount();
    if (mask.data == nullptr || mask.height <= 0) {
        threads = 1;
    } else {
        threads = static_cast<int32_t>(std::min<int64_t>(threads, (int64_t{mask.height} + bandRows - 1) / bandRows));
    }
    std::optional<FillThreads> fillers;
    if (threads > 1) {
        fillers.emplace(mask, antialias, true, readers, threads, bandRows, cancel, [this] { AskHostAgain(); });
        if (!fillers->Started()) fillers.reset();
    }
    if (!fillers && mask.data != nullptr) ClearRows(mask, 0, mask.height, readers);

    const int32_t lengthPx = params.length;
    const int32_t halfHeight = TruncateToInt(params.height * 0.5);
    const double offsetAcross = antialias ? 0.5 : 0;
    const uint8_t releasePercent = ClampPercentByte(params.releasePosition);
    std::vector<DoublePoint> outline;

    WalkLines(seed, [&](const LinePlacement& line) {
        workShape.lengthPercent = line.lengthPercent;
        workShape.releasePosition = releasePercent;
        const int32_t n = BuildStrokeOutline(workShape, workShape.points, lengthPx, halfHeight,
                                             line.thickness, outline);
        if (n <= 1) return;
        // Side 0 as it is; side 1 turned half a turn, or mirrored across the
        // line through the base point ("Line symmentry").
        const double a = line.side == 0 ? 1 : -1;
        const double b = line.side == 0 ? -1 : (params.direction == 3 ? -1 : 1);
        const double cosT = std::cos(line.theta), sinT = std::sin(line.theta);
        for (DoublePoint& q : outline) {
            const double u = a * q.x + line.shift;
            const double v = b * q.y + offsetAcross;
            q = DoublePoint{u * cosT - v * sinT + line.x, u * sinT + v * cosT + line.y};
        }
        if (fillers) {
            fillers->Add(outline.data(), n);
        } else if (antialias) {
            FillPolygonAntialiased(mask, outline.data(), n);
        } else {
            FillPolygon(mask, outline.data(), n);
        }
    });
    if (fillers) fillers->Finish();
}

}  // namespace velmark
