/*
 * Renders a synthetic depth camera's frame sets. The scene is fixed, a tilted wall and a floor,
 * with a sphere that moves with the settings' time. sceneGeometry casts one ray per pixel, and
 * setConstants turns the settings and set id into lens, sphere, amplitude and noise-seed
 * constants. SceneRenderer::render takes pooled frames, caches the geometry and a noise jump
 * matrix in its State, and hands rows to the chosen kernels. Noise comes from kLanes generator
 * states, each started one whole stripe of draws after the one before it.
 */
#include "Scene.h"

#include "FramePool.h"
#include "SceneKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tavik::detail {

namespace {

constexpr float kPi = 3.14159265358979f;
// Amplitude of a white surface at 1 m, head on, at the default settings.
constexpr float kAmplitudeAtOneMetre = 9000.f;

// A splitmix64 step: advances x by a fixed increment and returns a mix of the new value.
uint64_t splitmix(uint64_t& x)
{
    uint64_t z = (x += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

const std::array<float, 4096>& normalTable()
{
    // Built once from a fixed seed, so the table is the same in every run. Box–Muller turns each
    // pair of uniform draws into two standard normal values.
    static const std::array<float, 4096> table = [] {
        std::array<float, 4096> t{};
        uint64_t x = 12345;
        for (std::size_t i = 0; i < t.size(); i += 2) {
            // The +1 keeps u1 above zero, so the log stays finite.
            double u1 = (static_cast<double>(splitmix(x) >> 11) + 1.0) / 9007199254740993.0;
            double u2 = static_cast<double>(splitmix(x) >> 11) / 9007199254740992.0;
            double r = std::sqrt(-2.0 * std::log(u1));
            t[i] = static_cast<float>(r * std::cos(2.0 * 3.141592653589793 * u2));
            t[i + 1] = static_cast<float>(r * std::sin(2.0 * 3.141592653589793 * u2));
        }
        return t;
    }();
    return table;
}

const std::array<float, kPhaseCounts>& cosTable()
{
    // One cosine per phase count, covering a full turn.
    static const std::array<float, kPhaseCounts> table = [] {
        std::array<float, kPhaseCounts> t{};
        for (int i = 0; i < kPhaseCounts; ++i)
            t[i] = std::cos(2.f * kPi * static_cast<float>(i) / kPhaseCounts);
        return t;
    }();
    return table;
}

std::vector<ScenePixel> sceneGeometry(const SceneLens& lens)
{
    std::vector<ScenePixel> pixels(static_cast<std::size_t>(lens.width) * lens.height);
    // Wall through (0, 0, 2.8) m, turned about both axes; floor 1.1 m below
    // the lens (image y points down).
    const float nx = 0.30f, ny = 0.10f, nz = -1.0f;
    const float nLen = std::sqrt(nx * nx + ny * ny + nz * nz);
    // The wall's plane is n·p = n·(0, 0, 2.8), so a ray from the lens meets it at t = nDotP0 /
    // (n·d).
    const float nDotP0 = nz * 2.8f;
    const float floorY = 1.1f;
    for (int v = 0; v < lens.height; ++v) {
        for (int u = 0; u < lens.width; ++u) {
            // Example: the pixel at (cx, cy) gives the ray (0, 0, 1). Then denom is -1, tWall is
            // 2.8 and there is no floor hit, so dist is 2.8 m and gain is 0.8 / sqrt(1.1), about
            // 0.76.
            float x = (static_cast<float>(u) - lens.cx) / lens.fx;
            float y = (static_cast<float>(v) - lens.cy) / lens.fy;
            float len = std::sqrt(x * x + y * y + 1.f);
            ScenePixel& p = pixels[static_cast<std::size_t>(v) * lens.width + u];
            p.dx = x / len;
            p.dy = y / len;
            p.dz = 1.f / len;
            float denom = nx * p.dx + ny * p.dy + nz * p.dz;
            // Only rays heading toward the wall (denom clearly negative) meet it, and only rays
            // below the image centre, where dy is positive, meet the floor.
            float tWall = denom < -1e-4f ? nDotP0 / denom : std::numeric_limits<float>::infinity();
            float tFloor = p.dy > 1e-4f ? floorY / p.dy : std::numeric_limits<float>::infinity();
            if (tWall <= tFloor && std::isfinite(tWall)) {
                p.dist = tWall;
                p.gain = 0.8f * (-denom / nLen);
            } else if (std::isfinite(tFloor)) {
                p.dist = tFloor;
                p.gain = 0.5f * p.dy;
            } else {
                // A ray that meets neither gets dist 0 and gain 0, which background() treats as
                // empty.
                p.dist = 0.f;
                p.gain = 0.f;
            }
        }
    }
    return pixels;
}

SetConstants setConstants(const SceneSettings& s, int64_t id)
{
    SetConstants c;
    const int w = std::max(0, s.width), h = std::max(0, s.height);
    // fx falls back on fy, then on half the width; fy falls back on fx.
    const float fx = s.fx > 0.f ? s.fx : (s.fy > 0.f ? s.fy : static_cast<float>(w) / 2.f);
    const float fy = s.fy > 0.f ? s.fy : fx;
    c.lens = SceneLens{w, h, fx, fy, s.cx, s.cy};
    c.pixels = static_cast<std::size_t>(w) * h;
    // The quad count is clamped to 1..8, and kPhaseCounts is divided between the quads.
    c.quads = std::clamp(s.quadCount, 1, 8);
    c.quadStep = kPhaseCounts / c.quads;

    // The sphere wanders in front of the wall.
    const float t = static_cast<float>(s.time);
    c.scx = 0.55f * std::sin(0.9f * t);
    c.scy = 0.15f * std::sin(1.7f * t) - 0.05f;
    c.scz = 1.9f + 0.45f * std::sin(0.6f * t + 1.f);
    c.radius = 0.28f;
    // |centre|² − r², the constant term of the ray–sphere equation for rays leaving the lens.
    c.c2 = c.scx * c.scx + c.scy * c.scy + c.scz * c.scz - c.radius * c.radius;
    // Its bounding box in the image, with a margin.
    const float pu = fx * c.scx / c.scz + s.cx, pv = fy * c.scy / c.scz + s.cy;
    // The projected radius is widened by 1.3 and then by 2 pixels. The clamps keep the box inside
    // the image, and an empty image leaves u1 below u0.
    const float pr = 1.3f * c.radius * std::max(fx, fy) / (c.scz - c.radius) + 2.f;
    c.u0 = std::max(0, static_cast<int>(pu - pr));
    c.u1 = std::min(w - 1, static_cast<int>(pu + pr));
    c.v0 = std::max(0, static_cast<int>(pv - pr));
    c.v1 = std::min(h - 1, static_cast<int>(pv + pr));

    // A power level of 0 or less gives no light, 1 gives 0.45 of full, and any other gives full.
    // Example: intgTime 200, illumVolt 2.5, power 2 and mixVolt 2.75 give exactly
    // kAmplitudeAtOneMetre.
    const float powerFactor = s.illumPower <= 0 ? 0.f : (s.illumPower == 1 ? 0.45f : 1.f);
    c.ampScale = kAmplitudeAtOneMetre * (std::max(s.intgTime, 0.f) / 200.f) * (std::max(s.illumVolt, 0.f) / 2.5f)
        * powerFactor * std::clamp(s.mixVolt / 2.75f, 0.2f, 1.3f);
    c.ambient = 40.f * std::max(s.intgTime, 0.f) / 200.f;
    // A non-positive range falls back on 1 so invRange stays finite.
    c.range = s.range > 0.f ? s.range : 1.f;
    c.invRange = 1.f / c.range;
    c.depthOffset = s.depthOffset;
    c.noiseState = s.noiseSeed * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(id) * 0xd1b54a32d192ed03ull + 1;
    // The jump is a linear map (mapState), so a zero state would stay zero.
    if (c.noiseState == 0)
        c.noiseState = 1;
    return c;
}

void shapeFrameSet(const FrameSet& set, const SetConstants& c, int64_t id, int64_t timestamp, int subFrameCount)
{
    for (FrameType type = 0; type < FRAME_TYPE_COUNT; ++type) {
        Frame& f = *set[type];
        f.type = type;
        f.id = id;
        f.timestamp = timestamp;
        f.width = c.lens.width;
        f.height = c.lens.height;
        // Only the raw frame carries sub-frames.
        f.subFrameCount = type == FRAME_RAW_FRAME_UNPROCESSED ? subFrameCount : 0;
        // resize keeps what a pooled frame's buffer holds: all of it is rendered anew.
        auto keep = [](auto& buffer, bool used, std::size_t size) {
            if (used)
                buffer.resize(size);
            else
                buffer.clear();
        };
        // Raw samples hold one value per pixel per quad; every buffer a type does not use is
        // emptied.
        keep(f.rawSamples, type == FRAME_RAW_FRAME_UNPROCESSED, c.pixels * c.quads);
        keep(f.phase, type == FRAME_RAW_FRAME_PROCESSED, c.pixels);
        keep(f.flags, type == FRAME_RAW_FRAME_PROCESSED, c.pixels);
        keep(f.amplitude, type == FRAME_RAW_FRAME_PROCESSED || type == FRAME_DEPTH_FRAME, c.pixels);
        keep(f.depth, type == FRAME_DEPTH_FRAME, c.pixels);
        keep(f.points, type == FRAME_XYZI_POINT_CLOUD_FRAME, c.pixels);
    }
}

namespace {

// A linear map of the generator's state over GF(2): column b is the image of
// bit b.
using BitMatrix = std::array<uint64_t, 64>;

uint64_t mapState(const BitMatrix& m, uint64_t x)
{
    uint64_t y = 0;
    for (int b = 0; b < 64; ++b)
        y ^= m[b] & (0 - ((x >> b) & 1));
    return y;
}

// The generator stepped `steps` times.
BitMatrix noiseJump(uint64_t steps)
{
    BitMatrix result, power;
    for (int b = 0; b < 64; ++b) {
        result[b] = uint64_t{1} << b;
        power[b] = noiseStep(uint64_t{1} << b);
    }
    // Square and multiply: power holds the step raised to the 1st, 2nd, 4th, … power, and result
    // gathers those whose bit of steps is set. noiseJump(0) is the identity.
    for (; steps; steps >>= 1) {
        BitMatrix next;
        if (steps & 1) {
            for (int b = 0; b < 64; ++b)
                next[b] = mapState(power, result[b]);
            result = next;
        }
        for (int b = 0; b < 64; ++b)
            next[b] = mapState(power, power[b]);
        power = next;
    }
    return result;
}

} // namespace

struct SceneRenderer::State {
    // Uses the AVX2 kernels only when they are asked for and available; otherwise the portable
    // ones.
    explicit State(bool wideVectors)
        : kernels(wideVectors && avx2SceneKernels() ? *avx2SceneKernels() : portableSceneKernels())
    {
    }

    const SceneKernels& kernels;
    // Two idle frames per type: a consumer that lets go of a set before the
    // next one is rendered needs one.
    std::shared_ptr<FramePool> pool = FramePool::create(2);
    SceneLens lens;
    bool prepared = false;
    Geometry geometry;
    QuadCosines cosines;
    uint64_t jumpSteps = 0;
    // The identity until prepare() sets the jump for a stripe.
    BitMatrix jump = noiseJump(0);
    StripeDraws draws{};

    void prepare(const SetConstants& c, uint64_t stripeSteps)
    {
        // The geometry is rebuilt only for a new lens. Its columns are padded past the last pixel
        // with kWidest zeros.
        if (!prepared || !(c.lens == lens)) {
            prepared = true;
            lens = c.lens;
            const auto pixels = sceneGeometry(lens);
            for (auto* column : {&geometry.dx, &geometry.dy, &geometry.dz, &geometry.dist, &geometry.gain})
                column->assign(pixels.size() + kWidest, 0.f);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                geometry.dx[i] = pixels[i].dx;
                geometry.dy[i] = pixels[i].dy;
                geometry.dz[i] = pixels[i].dz;
                geometry.dist[i] = pixels[i].dist;
                geometry.gain[i] = pixels[i].gain;
            }
        }
        cosines.prepare(c.quads, c.quadStep);
        // The jump matrix takes many 64×64 products to build, so it is kept until the stripe's
        // step count changes.
        if (stripeSteps != jumpSteps) {
            jumpSteps = stripeSteps;
            jump = noiseJump(stripeSteps);
        }
    }
};

SceneRenderer::SceneRenderer(bool wideVectors)
    : d_(std::make_unique<State>(wideVectors))
{
}

SceneRenderer::~SceneRenderer() = default;

SceneRenderer::Background SceneRenderer::background(const SceneSettings& s, int u, int v)
{
    // Uses id 0, since only the lens and amplitude matter here, not the noise.
    const SetConstants c = setConstants(s, 0);
    if (u < 0 || v < 0 || u >= c.lens.width || v >= c.lens.height)
        return {0.f, 0.f};
    const ScenePixel p = sceneGeometry(c.lens)[static_cast<std::size_t>(v) * c.lens.width + u];
    if (p.dist <= 0.f)
        return {0.f, 0.f};
    // The amplitude and noise the kernels give a lit pixel of the static
    // scene; the noise is on the distance along the ray, of which the depth
    // is a part.
    const float a = c.ampScale * p.gain / (p.dist * p.dist);
    // Depth is the ray distance times dz. Example: the centre pixel with ampScale 9000 has a ≈
    // 9000 · 0.76 / 2.8² ≈ 870, giving depth 2.8 and noise about 4 / 870 ≈ 0.0046.
    return {p.dist * p.dz, std::min(4.f / std::max(a, 1.f), 1.f) * p.dz};
}

FrameSet SceneRenderer::render(const SceneSettings& s, int64_t id, int64_t timestamp)
{
    const SetConstants c = setConstants(s, id);
    const int w = c.lens.width, h = c.lens.height;
    const bool eightQuads = c.quads > 4;
    // Each lane shades one stripe of rows. For example, h 10 over 4 lanes gives 3 rows each; lane
    // 3 covers rows 9 to 11, and rows 10 and 11 are skipped by the v < h check.
    const int stripeRows = (h + kLanes - 1) / kLanes;
    const int drawsPerPixel = eightQuads ? 4 : 3;
    State& st = *d_;
    // Each pixel takes 3 draws, or 4 with more than four quads, and the jump spans one lane's
    // whole stripe.
    st.prepare(c, static_cast<uint64_t>(drawsPerPixel) * stripeRows * w);

    const FrameSet set =
        newFrameSet([&st](FrameType t) { return st.pool->take(t); }, c, id, timestamp, s.subFrameCount);
    Frame& raw = *set[FRAME_RAW_FRAME_UNPROCESSED];
    Frame& proc = *set[FRAME_RAW_FRAME_PROCESSED];
    Frame& depth = *set[FRAME_DEPTH_FRAME];
    Frame& cloud = *set[FRAME_XYZI_POINT_CLOUD_FRAME];
    const std::size_t n = c.pixels;
    const Targets out{raw.rawSamples.data(),  n,
                      proc.phase.data(),      proc.amplitude.data(),
                      proc.flags.data(),      depth.depth.data(),
                      depth.amplitude.data(), cloud.points.data()};
    Scratch scratch;

    uint64_t state[kLanes];
    state[0] = c.noiseState;
    for (int j = 1; j < kLanes; ++j)
        state[j] = mapState(st.jump, state[j - 1]);
    for (int row = 0; row < stripeRows; ++row) {
        for (int x0 = 0; x0 < w; x0 += kBlock) {
            const int count = std::min(kBlock, w - x0);
            // Draws run for every lane even when a lane's row is past the image, which keeps every
            // lane's state in step.
            st.kernels.draw(state, st.draws, count, eightQuads);
            for (int j = 0; j < kLanes; ++j) {
                const int v = j * stripeRows + row;
                if (v < h)
                    st.kernels.shade(c, st.geometry, st.cosines, st.draws[j], v, x0, count, out, scratch);
            }
        }
    }
    return set;
}

} // namespace Tavik::detail
