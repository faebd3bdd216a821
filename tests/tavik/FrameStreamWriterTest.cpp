// Recorded streams as written: what is written reads back the same, the
// checksum, the sets the writer refuses, a disk that fills up, and a file the
// caller made, handed over as a descriptor.

#include "StreamTestUtil.h"
#include "tavik/src/Detail.h"
#include "tests/support/FileSizeLimit.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace TavikTest;

// Three sets go through a writer and come back through a reader; the writer sits in its own scope
// so that its destructor has run before the file is opened for reading.
TEST_F(StreamFiles, RoundTripKeepsEveryFrame)
{
    std::vector<FrameSet> sets;
    {
        FrameStreamWriter writer(path("a.tvks"), smallHeader());
        ASSERT_TRUE(writer.isOpen());
        for (int i = 0; i < 3; ++i) {
            // Each set is kept, so that every frame read back can be compared with the one that
            // was written.
            sets.push_back(gen::makeFrameSet(6, 4, 10 + i, 5000 + 33333 * i));
            ASSERT_TRUE(writer.write(sets.back()));
        }
        EXPECT_EQ(writer.setsWritten(), 3);
    } // the destructor writes the index

    FrameStreamReader reader(path("a.tvks"), system);
    ASSERT_TRUE(reader.isStreamGood()) << reader.errorString();
    EXPECT_EQ(reader.size(), 3);
    EXPECT_EQ(reader.currentPosition(), 0);
    EXPECT_EQ(reader.header().cameraType, "Quenta14Camera");
    EXPECT_EQ(reader.header().chipset, "sim.common");
    EXPECT_EQ(reader.header().width, 6);
    // The header's calibration is optional, so it is checked for presence before its first value
    // is read.
    ASSERT_TRUE(reader.header().calib);
    EXPECT_EQ((*reader.header().calib)[0], 3.75f);
    EXPECT_EQ(reader.getStreamParamf("depthScalingFactor").value, 0.001f);
    // A stream parameter that was never written is reported through ok being false.
    EXPECT_FALSE(reader.getStreamParamf("other").ok);
    EXPECT_FALSE(reader.frames()[0]); // nothing read yet

    // Each readNext moves currentPosition on by one, so after reading set i the position is i + 1.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(reader.readNext());
        EXPECT_EQ(reader.currentPosition(), i + 1);
        const FrameSet got = reader.frames();
        for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
            expectSameFrame(*got[t], *sets[i][t]);
    }
    // At the end, readNext returns false and leaves the position where it was.
    EXPECT_FALSE(reader.readNext()); // at size()
    EXPECT_EQ(reader.currentPosition(), 3);
}

TEST(StreamChecksum, IsTheCrc32OfZipAndContinuesAcrossPieces)
{
    const std::string check = "123456789";
    // The same value must come out whether all nine bytes are given at once, or four bytes first
    // with their result passed in as the seed for the remaining five.
    EXPECT_EQ(detail::crc32(check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(detail::crc32(check.data() + 4, 5, detail::crc32(check.data(), 4)), 0xCBF43926u);
    // With no bytes, crc32 hands back its seed as it is, even when the pointer is null.
    EXPECT_EQ(detail::crc32(nullptr, 0, 0x1234u), 0x1234u);
    // Long enough for the wide paths, with a tail that is not a multiple of them.
    std::vector<uint8_t> bytes(100003);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    // A reference computed one bit at a time: start from all ones, shift right, XOR in the
    // reflected polynomial when the low bit is set, and invert at the end.
    uint32_t bitwise = ~0u;
    for (uint8_t b : bytes) {
        bitwise ^= b;
        for (int k = 0; k < 8; ++k)
            bitwise = (bitwise & 1u) ? 0xedb88320u ^ (bitwise >> 1) : bitwise >> 1;
    }
    bitwise = ~bitwise;
    EXPECT_EQ(detail::crc32(bytes.data(), bytes.size()), bitwise);
    // The same buffer split after 777 bytes and chained through the seed must give the same result
    // as the whole.
    EXPECT_EQ(detail::crc32(bytes.data() + 777, bytes.size() - 777, detail::crc32(bytes.data(), 777)), bitwise);
}

TEST(StreamChecksum, ChecksumsOfPiecesJoinToThatOfTheWhole)
{
    std::vector<uint8_t> bytes(70001);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    const uint32_t whole = detail::crc32(bytes.data(), bytes.size());
    // The cuts include 0 and the full length, so one of the two pieces can be empty, and 65537
    // falls just past a 16-bit length.
    for (std::size_t cut : {0u, 1u, 7u, 33u, 4096u, 65537u, 70000u, 70001u}) {
        const std::size_t rest = bytes.size() - cut;
        const uint32_t first = detail::crc32(bytes.data(), cut);
        const uint32_t second = detail::crc32(bytes.data() + cut, rest);
        // The first piece's checksum, shifted on by the length of the rest and XORed with the
        // rest's checksum, must equal the checksum of the whole buffer.
        EXPECT_EQ(detail::crc32Shift(first, detail::crc32ShiftFactor(rest)) ^ second, whole) << "cut at " << cut;
    }
}

TEST_F(StreamFiles, ZeroPixelFramesRoundTrip)
{
    ASSERT_TRUE(gen::write(path("empty-frames.tvks"), tiny(3, 0, 0)));
    FrameStreamReader reader(path("empty-frames.tvks"), system);
    ASSERT_TRUE(reader.isStreamGood()) << reader.errorString();
    // readAll is expected to return 1, 2, 3: three sets, read in order.
    ASSERT_EQ(readAll(reader), (std::vector<int64_t>{1, 2, 3}));
    const FrameSet set = reader.frames();
    for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t) {
        EXPECT_EQ(set[t]->width, 0);
        EXPECT_EQ(set[t]->height, 0);
        EXPECT_EQ(set[t]->payloadBytes(), 0u);
    }
    EXPECT_TRUE(set[FRAME_RAW_FRAME_UNPROCESSED]->rawSamples.empty());
    EXPECT_TRUE(set[FRAME_DEPTH_FRAME]->depth.empty());
}

TEST_F(StreamFiles, WriterRefusesInconsistentSets)
{
    FrameStreamWriter writer(path("w.tvks"), smallHeader());
    FrameSet set = gen::makeFrameSet(6, 4, 1, 1);
    // Copies of a FrameSet share their frames, since its entries are pointers, so each bad set
    // changes only its own entries.
    FrameSet missing = set;
    missing[2] = nullptr;
    EXPECT_FALSE(writer.write(missing));
    FrameSet swapped = set;
    std::swap(swapped[1], swapped[2]);
    EXPECT_FALSE(writer.write(swapped));
    FrameSet wrongSize = set;
    // The frame is copied before pop_back, so that shortening its points does not change set,
    // which must still be accepted below.
    wrongSize[3] = set[3]->copy();
    wrongSize[3]->points.pop_back();
    EXPECT_FALSE(writer.write(wrongSize));
    // The refusals above did not close the writer, so the consistent set is still written.
    EXPECT_TRUE(writer.write(set));
    EXPECT_EQ(writer.setsWritten(), 1);
    ASSERT_TRUE(writer.close());
    EXPECT_FALSE(writer.write(set)); // closed
    FrameStreamReader reader(path("w.tvks"), system);
    EXPECT_EQ(reader.size(), 1);
    // A folder cannot be opened as the target, so the writer is not open.
    EXPECT_FALSE(FrameStreamWriter(dir.string(), smallHeader()).isOpen());
}

TEST_F(StreamFiles, AWriteThatFailsIsToldWithTheSystemsReason)
{
    // A full disk: the header and small sets wait in the writer, and the
    // close finds them refused; a long set is refused as it is written.
    const std::string full = std::strerror(ENOSPC);
    // /dev/full can be opened, but every write to it fails with ENOSPC.
    FrameStreamWriter small("/dev/full", smallHeader());
    ASSERT_TRUE(small.isOpen());
    EXPECT_EQ(small.errorString(), "");
    EXPECT_TRUE(small.write(gen::makeFrameSet(6, 4, 1, 1)));
    // Only close pushes the buffered header and the small set out, so the failure and its reason
    // show up there.
    EXPECT_FALSE(small.close());
    EXPECT_EQ(small.errorString(), full);
    // writeFailure adds ": " and the system's reason to the given text when errorString is not
    // empty.
    EXPECT_EQ(detail::writeFailure(small, "write failed"), "write failed: " + full);
    FrameStreamWriter large("/dev/full", smallHeader());
    // A set of this size reaches the device while it is being written, so write itself fails and
    // the writer closes.
    EXPECT_FALSE(large.write(gen::makeFrameSet(320, 240, 1, 1)));
    EXPECT_FALSE(large.isOpen());
    EXPECT_EQ(large.errorString(), full);

    // A file that may not grow so far.
    {
        const KelvraTest::FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.set);
        FrameStreamWriter limited(path("limited.tvks"), smallHeader());
        // Writing stops as soon as a failure has closed the writer.
        for (int64_t id = 1; id <= 3 && limited.isOpen(); ++id)
            limited.write(gen::makeFrameSet(160, 120, id, id * 1000));
        // Either a write has already closed the writer, or close fails while flushing; both count
        // as failure.
        EXPECT_FALSE(limited.isOpen() && limited.close());
        EXPECT_EQ(limited.errorString(), std::strerror(EFBIG));
    }
    // One that cannot be made; and one written whole says nothing.
    FrameStreamWriter folder(dir.string(), smallHeader());
    EXPECT_FALSE(folder.isOpen());
    EXPECT_EQ(detail::writeFailure(folder, "cannot write " + dir.string()),
              "cannot write " + dir.string() + ": " + std::strerror(EISDIR));
    FrameStreamWriter whole(path("whole.tvks"), smallHeader());
    EXPECT_TRUE(whole.write(gen::makeFrameSet(160, 120, 1, 1000)));
    EXPECT_TRUE(whole.close());
    EXPECT_EQ(whole.errorString(), "");
    // When errorString is empty, writeFailure returns only the text it was given.
    EXPECT_EQ(detail::writeFailure(whole, "write failed"), "write failed");
}

namespace {

// Whether `fd` is open in this process.
bool isOpenDescriptor(int fd)
{
    // F_GETFD fails with -1 on a descriptor number that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

} // namespace

TEST_F(StreamFiles, AWriterHandedADescriptorWritesThroughItAndClosesIt)
{
    // The file made by the caller is written, whatever has its name since.
    const int fd = ::open(path("made.tvks").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The file is renamed and a new one takes its old name, so only writing through fd can reach
    // moved.tvks.
    fs::rename(path("made.tvks"), path("moved.tvks"));
    std::ofstream(path("made.tvks")) << "planted";
    const FrameSet set = gen::makeFrameSet(6, 4, 7, 1000);
    {
        FrameStreamWriter writer(fd, smallHeader());
        ASSERT_TRUE(writer.isOpen());
        EXPECT_TRUE(writer.write(set));
        EXPECT_TRUE(writer.close());
        // A successful close also closes the descriptor it was handed.
        EXPECT_FALSE(isOpenDescriptor(fd));
    }
    const std::vector<char> planted = readFile(path("made.tvks"));
    EXPECT_EQ(std::string(planted.begin(), planted.end()), "planted");
    FrameStreamReader reader(path("moved.tvks"), system);
    ASSERT_TRUE(reader.isStreamGood()) << reader.errorString();
    EXPECT_EQ(reader.size(), 1);
    ASSERT_TRUE(reader.readNext());
    for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
        expectSameFrame(*reader.frames()[t], *set[t]);

    // One it cannot write through is closed all the same, and says why.
    const int readOnly = ::open(path("moved.tvks").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    {
        FrameStreamWriter writer(readOnly, smallHeader());
        // Writing through a read-only descriptor fails with EBADF, which close reports.
        EXPECT_FALSE(writer.close());
        EXPECT_EQ(writer.errorString(), std::strerror(EBADF));
    }
    EXPECT_FALSE(isOpenDescriptor(readOnly));
    // The failed writer left the earlier recording unchanged.
    EXPECT_EQ(FrameStreamReader(path("moved.tvks"), system).size(), 1);
    // A descriptor of -1 is refused straight away, with EBADF as the reason.
    const FrameStreamWriter none(-1, smallHeader());
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.errorString(), std::strerror(EBADF));
}

TEST_F(StreamFiles, TheGeneratorWritesTheSameThroughADescriptorItIsHanded)
{
    std::string error;
    // For each crafted kind, writing to a named file and writing through a descriptor must give
    // identical bytes, and the descriptor must be closed afterwards.
    for (const gen::Crafted kind : gen::allCrafted()) {
        SCOPED_TRACE(gen::craftedFileName(kind));
        ASSERT_TRUE(gen::writeCrafted(path("named.tvks"), kind, &error)) << error;
        const int fd = ::open(path("handed.tvks").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(gen::writeCrafted(fd, kind, &error)) << error;
        EXPECT_FALSE(isOpenDescriptor(fd));
        EXPECT_EQ(readFile(path("handed.tvks")), readFile(path("named.tvks")));
    }
    EXPECT_FALSE(gen::write(-1, gen::Spec{}, &error));
    EXPECT_EQ(error, std::string("cannot write: ") + std::strerror(EBADF));

    // A recording from a camera that is gone: the descriptor is closed too.
    TavikTest::Rig rig;
    // With its camera disconnected, recordFromCamera fails, yet it still closes the descriptor it
    // was given.
    rig.system.disconnect(rig.camera);
    const int fd = ::open(path("gone.tvks").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(recordFromCamera(rig.camera, fd, 2, &error));
    EXPECT_EQ(error, "no connected camera");
    EXPECT_FALSE(isOpenDescriptor(fd));
}
