/*
 * Writes synthetic stream files of rendered frame sets and crafts damaged variants of them. write
 * renders spec.sets frame sets through a FrameStreamWriter on the given descriptor. It then uses a
 * duplicate of that descriptor to flip chosen bytes and truncate the file, using the set offsets
 * the writer reported and the size of the index footer. craftedSpec turns each Crafted kind into a
 * Spec, craftedFileName names its file, and writeCrafted joins the two. makeFrameSet and
 * backgroundAt give single renders and background lookups with the same scaled lens.
 */
#include "Tavik/StreamGenerator.h"

#include "Detail.h"
#include "Scene.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavik::StreamGenerator {

namespace {

// Lens of the 320x240 profile, scaled to the frame size.
std::array<float, 4> calibFor(int width, int height)
{
    // At width 320 this gives fx = fy = 200, cx = 160 and cy = 120 (for height 240).
    const float f = 0.625f * static_cast<float>(width);
    return {f, f, static_cast<float>(width) / 2.f, static_cast<float>(height) / 2.f};
}

detail::SceneSettings sceneFor(int width, int height, float range, uint32_t seed)
{
    detail::SceneSettings s;
    s.width = width;
    s.height = height;
    const auto calib = calibFor(width, height);
    s.fx = calib[0];
    s.fy = calib[1];
    s.cx = calib[2];
    s.cy = calib[3];
    s.range = range;
    s.noiseSeed = seed;
    return s;
}

// Closed on every way out.
struct Descriptor {
    explicit Descriptor(int descriptor)
        : fd(descriptor)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    const int fd;
};

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    // Returns false so that callers can end with return fail(...).
    return false;
}

} // namespace

FrameSet makeFrameSet(int width, int height, int64_t id, int64_t timestamp, float unambiguousRange, uint32_t seed)
{
    detail::SceneSettings s = sceneFor(width, height, unambiguousRange, seed);
    // Scene time advances at 30 sets per second of id: id 45 gives 1.5 s. A fresh renderer is used
    // on each call.
    s.time = static_cast<double>(id) / 30.0;
    detail::SceneRenderer renderer;
    return renderer.render(s, id, timestamp);
}

Background backgroundAt(int width, int height, int x, int y, float unambiguousRange)
{
    // The seed is fixed at 1 because only the background's depth and depth noise are returned.
    const auto b = detail::SceneRenderer::background(sceneFor(width, height, unambiguousRange, 1), x, y);
    return {b.depth, b.depthNoise};
}

bool write(const std::string& path, const Spec& spec, std::string* error)
{
    // Any existing file is truncated. The new descriptor passes to the descriptor overload, which
    // closes it on every path.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(error, "cannot write " + path + ": " + std::strerror(errno));
    return write(fd, spec, error);
}

bool write(int fd, const Spec& spec, std::string* error)
{
    StreamHeader header;
    header.cameraType = "Quenta14Camera";
    header.chipset = "sim.common";
    header.width = spec.width;
    header.height = spec.height;
    if (spec.withDepthScalingFactor)
        header.streamParams["depthScalingFactor"] = spec.unambiguousRange / 4096.f;
    if (spec.withAmplitudeScalingFactor)
        header.streamParams["amplitudeScalingFactor"] = 1.0;
    header.calib = calibFor(spec.width, spec.height);

    // The writer closes its descriptor; the damage below goes through this one.
    const Descriptor patch{fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
    if (patch.fd < 0) {
        // A negative descriptor is reported as EBADF. On a failed duplicate the original is closed
        // here, because no writer has taken it.
        const int why = fd < 0 ? EBADF : errno;
        if (fd >= 0)
            ::close(fd);
        return fail(error, std::string("cannot write: ") + std::strerror(why));
    }
    std::vector<uint64_t> offsets;
    {
        FrameStreamWriter writer(fd, header);
        if (!writer.isOpen())
            return fail(error, detail::writeFailure(writer, "cannot write"));
        // Both counters start one step back, so the first set gets id 1 and firstTimestamp unless
        // explicit values are given.
        int64_t id = 0, timestamp = spec.firstTimestamp - spec.intervalUs;
        detail::SceneRenderer renderer;
        detail::SceneSettings s = sceneFor(spec.width, spec.height, spec.unambiguousRange, spec.seed);
        for (int k = 0; k < spec.sets; ++k) {
            // Explicit ids and timestamps cover the first sets. Later sets continue one step after
            // the last value used.
            id = k < static_cast<int>(spec.ids.size()) ? spec.ids[k] : id + 1;
            timestamp = k < static_cast<int>(spec.timestamps.size()) ? spec.timestamps[k] : timestamp + spec.intervalUs;
            s.time = static_cast<double>(k) / 30.0;
            if (!writer.write(renderer.render(s, id, timestamp)))
                return fail(error, detail::writeFailure(writer, "write failed"));
        }
        // The offsets are taken before close, while the writer still holds them.
        offsets = writer.setOffsets();
        if (!writer.close())
            return fail(error, detail::writeFailure(writer, "write failed"));
    }

    // fstat through the duplicate sees the final size after the writer has closed its descriptor.
    struct stat status { };
    if (::fstat(patch.fd, &status) != 0)
        return fail(error, std::strerror(errno));
    const uint64_t fullSize = static_cast<uint64_t>(status.st_size);
    // The index footer: the offsets, their count, a checksum and the magic.
    const uint64_t bodyEnd = fullSize - (offsets.size() * 8 + 16);
    bool patched = true;
    const auto flip = [&](const std::set<int>& sets, uint64_t at) {
        for (int k : sets) {
            // Set numbers outside the written sets are ignored.
            if (k < 0 || k >= static_cast<int>(offsets.size()))
                continue;
            const auto where = static_cast<off_t>(offsets[k] + at);
            char c = 0;
            // After one failed read or write, patched stays false and the short-circuit skips any
            // further I/O.
            patched = patched && ::pread(patch.fd, &c, 1, where) == 1;
            // XOR with 0x5a changes the byte. Listing a set twice would flip the byte back.
            c = static_cast<char>(c ^ 0x5a);
            patched = patched && ::pwrite(patch.fd, &c, 1, where) == 1;
        }
    };
    // The first byte of the first frame's id: covered by the set's CRC.
    flip(spec.corruptSets, 8 + 1);
    // The second byte of the set's length, and one its CRC covers (a set
    // whose length alone is damaged is still read).
    flip(spec.damagedLengthSets, 1);
    flip(spec.damagedLengthSets, 8 + 2);
    if (!patched)
        return fail(error, "cannot patch the file");
    off_t length = -1;
    // Truncation cuts halfway through the last set, at its offset plus half the distance to
    // bodyEnd. It takes precedence over dropping the index, and removes the index as well.
    if (spec.truncateLastSet && !offsets.empty())
        length = static_cast<off_t>(offsets.back() + (bodyEnd - offsets.back()) / 2);
    else if (!spec.withIndex)
        length = static_cast<off_t>(bodyEnd);
    // A length of -1 leaves the file at its written size.
    if (length >= 0 && ::ftruncate(patch.fd, length) != 0)
        return fail(error, std::strerror(errno));
    return true;
}

std::vector<Crafted> allCrafted()
{
    // Lists the eight kinds that craftedSpec and craftedFileName handle.
    return {Crafted::Empty,         Crafted::CorruptMiddle,        Crafted::IdGap,
            Crafted::ZeroTimestamp, Crafted::NoDepthScalingFactor, Crafted::Truncated,
            Crafted::NoIndex,       Crafted::DamagedLength};
}

Spec craftedSpec(Crafted kind)
{
    Spec s;
    switch (kind) {
    case Crafted::Empty: s.sets = 0; break;
    case Crafted::CorruptMiddle:
        s.sets = 10;
        s.corruptSets = {5};
        break;
    case Crafted::IdGap:
        s.sets = 5;
        // The jump from 10 to 13 skips two ids. The timestamps step 100000 across that gap, then
        // about 33333 per set.
        s.ids = {10, 13, 14, 15, 16};
        s.timestamps = {1000000, 1100000, 1133333, 1166666, 1200000};
        break;
    case Crafted::ZeroTimestamp:
        s.sets = 5;
        s.firstTimestamp = 0;
        break;
    case Crafted::NoDepthScalingFactor:
        s.sets = 5;
        s.withDepthScalingFactor = false;
        break;
    case Crafted::Truncated:
        s.sets = 6;
        s.truncateLastSet = true;
        break;
    case Crafted::NoIndex:
        s.sets = 5;
        s.withIndex = false;
        break;
    case Crafted::DamagedLength:
        s.sets = 20;
        // Only set 1 of 20 gets a damaged length, so the sets after it remain to be read.
        s.damagedLengthSets = {1};
        break;
    }
    return s;
}

std::string craftedFileName(Crafted kind)
{
    switch (kind) {
    case Crafted::Empty: return "empty.tvks";
    case Crafted::CorruptMiddle: return "corrupt-middle.tvks";
    case Crafted::IdGap: return "id-gap.tvks";
    case Crafted::ZeroTimestamp: return "zero-timestamp.tvks";
    case Crafted::NoDepthScalingFactor: return "no-depth-scaling-factor.tvks";
    case Crafted::Truncated: return "truncated.tvks";
    case Crafted::NoIndex: return "no-index.tvks";
    case Crafted::DamagedLength: return "damaged-length.tvks";
    }
    // Reached only for a value outside the listed cases.
    return "crafted.tvks";
}

bool writeCrafted(const std::string& path, Crafted kind, std::string* error)
{
    return write(path, craftedSpec(kind), error);
}

bool writeCrafted(int fd, Crafted kind, std::string* error)
{
    return write(fd, craftedSpec(kind), error);
}

} // namespace Tavik::StreamGenerator
