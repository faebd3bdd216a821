// Reading recorded streams: seeking, frames handed out, files that are not
// recordings, damaged and random files, long sets read on two threads, and
// a file cut short or failing while open.

#include "StreamTestUtil.h"
#include "tavik/src/Detail.h"
#include "tavik/src/PieceReadThread.h"
#include "tavik/src/StreamCodec.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace TavikTest;

namespace {

// Threads of this process by that name.
int threadsNamed(const std::string& name)
{
    int count = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name)
            ++count;
    }
    return count;
}

// A long set of the same length as a 320x240 one whose frames split it
// otherwise: more raw samples, a shorter point cloud.
FrameSet resplitSet(int64_t id)
{
    FrameSet set = gen::makeFrameSet(320, 240, id, id * 1000);
    FrameSet out;
    for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
        out[t] = set[t]->copy();
    Frame& raw = *out[FRAME_RAW_FRAME_UNPROCESSED];
    raw.rawSamples.resize(raw.rawSamples.size() + 320 * 240, 77); // 2 bytes a sample
    Frame& cloud = *out[FRAME_XYZI_POINT_CLOUD_FRAME];
    cloud.height = 210; // 30 rows of 320 points of 16 bytes
    cloud.points.resize(320 * 210);
    return out;
}

} // namespace

TEST_F(StreamFiles, SetsOfChangingSizesReadBackWhole)
{
    // Frames are filled in place in storage used before: a set of another
    // size must come back exactly, with nothing left of the one before.
    std::vector<FrameSet> sets;
    {
        FrameStreamWriter writer(path("sizes.tvks"), smallHeader());
        const std::pair<int, int> sizes[] = {{6, 4}, {2, 2}, {0, 0}, {6, 4}, {3, 5}, {0, 3}, {6, 4}};
        int64_t id = 1;
        for (auto [w, h] : sizes) {
            sets.push_back(gen::makeFrameSet(w, h, id, id * 1000));
            ASSERT_TRUE(writer.write(sets.back()));
            ++id;
        }
    }
    FrameStreamReader reader(path("sizes.tvks"), system);
    ASSERT_EQ(reader.size(), static_cast<int>(sets.size()));
    for (int round = 0; round < 2; ++round) {
        reader.seekTo(0);
        for (const FrameSet& expected : sets) {
            ASSERT_TRUE(reader.readNext()) << reader.errorString();
            const FrameSet got = reader.frames();
            for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t) {
                expectSameFrame(*got[t], *expected[t]);
                EXPECT_EQ(got[t]->payloadBytes(), expected[t]->payloadBytes());
            }
        }
    }
}

TEST_F(StreamFiles, FramesHandedOutStayAsReadAndTheirStorageIsUsedAgain)
{
    ASSERT_TRUE(gen::write(path("pool.tvks"), tiny(12, 8, 6)));
    FrameStreamReader reference(path("pool.tvks"), system);
    std::vector<FrameSet> copies;
    while (reference.readNext()) {
        FrameSet copy;
        for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
            copy[t] = reference.frames()[t]->copy();
        copies.push_back(copy);
    }
    ASSERT_EQ(copies.size(), 12u);

    // Every third set is held while the rest are let go at once.
    FrameStreamReader reader(path("pool.tvks"), system);
    std::vector<std::pair<int, FrameSet>> held;
    for (int round = 0; round < 3; ++round) {
        reader.seekTo(0);
        for (int k = 0; k < 12; ++k) {
            ASSERT_TRUE(reader.readNext());
            if (round == 0 && k % 3 == 0)
                held.emplace_back(k, reader.frames());
        }
    }
    for (const auto& [k, set] : held)
        for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
            expectSameFrame(*set[t], *copies[static_cast<std::size_t>(k)][t]);

    // Once warm, reading makes no frame objects: sets let go are filled again.
    const uint64_t before = Frame::constructedCount();
    reader.seekTo(0);
    for (int k = 0; k < 12; ++k)
        ASSERT_TRUE(reader.readNext());
    EXPECT_EQ(Frame::constructedCount(), before);
}

TEST_F(StreamFiles, SeekingAndFreshFrames)
{
    ASSERT_TRUE(gen::write(path("b.tvks"), gen::Spec{}));
    FrameStreamReader reader(path("b.tvks"), system);
    ASSERT_EQ(reader.size(), 10);
    ASSERT_TRUE(reader.readNext());
    const FramePtr kept = reader.frames()[FRAME_DEPTH_FRAME];
    ASSERT_TRUE(reader.readNext());
    EXPECT_NE(reader.frames()[FRAME_DEPTH_FRAME], kept);
    EXPECT_EQ(kept->id, 1); // a frame handed out is never overwritten

    EXPECT_TRUE(reader.seekTo(7));
    ASSERT_TRUE(reader.readNext());
    EXPECT_EQ(reader.frames()[0]->id, 8);
    EXPECT_TRUE(reader.seekTo(reader.currentPosition() - 1)); // step back as a paused player does
    ASSERT_TRUE(reader.readNext());
    EXPECT_EQ(reader.frames()[0]->id, 8);
    EXPECT_TRUE(reader.seekTo(10));
    EXPECT_FALSE(reader.readNext());
    EXPECT_FALSE(reader.seekTo(25)); // beyond: reads as the end
    EXPECT_EQ(reader.currentPosition(), 10);
    EXPECT_FALSE(reader.seekTo(-3));
    EXPECT_EQ(reader.currentPosition(), 0);
}

TEST_F(StreamFiles, AReaderTellsWhetherItsNameStillLeadsToTheFileItOpened)
{
    ASSERT_TRUE(gen::write(path("a.tvks"), gen::Spec{}));
    ASSERT_TRUE(gen::write(path("b.tvks"), gen::Spec{}));
    FrameStreamReader reader(path("a.tvks"), system);
    EXPECT_TRUE(reader.isFileUnchanged());
    ASSERT_TRUE(reader.readNext()); // reading changes nothing
    EXPECT_TRUE(reader.isFileUnchanged());

    // The same bytes under another file: another inode.
    fs::copy_file(path("a.tvks"), path("copy.tvks"));
    fs::rename(path("copy.tvks"), path("a.tvks"));
    EXPECT_FALSE(reader.isFileUnchanged());

    // Touched, grown or gone.
    FrameStreamReader b(path("b.tvks"), system);
    ASSERT_TRUE(b.isFileUnchanged());
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("b.tvks").c_str(), times, 0), 0);
    EXPECT_FALSE(b.isFileUnchanged());
    FrameStreamReader grown(path("b.tvks"), system);
    ASSERT_TRUE(grown.isFileUnchanged());
    ASSERT_EQ(::utimensat(AT_FDCWD, path("b.tvks").c_str(), times, 0), 0); // the same time again
    std::ofstream(path("b.tvks"), std::ios::app) << 'x';
    ASSERT_EQ(::utimensat(AT_FDCWD, path("b.tvks").c_str(), times, 0), 0);
    EXPECT_FALSE(grown.isFileUnchanged());
    FrameStreamReader gone(path("b.tvks"), system);
    ASSERT_TRUE(gone.isFileUnchanged());
    fs::remove(path("b.tvks"));
    EXPECT_FALSE(gone.isFileUnchanged());

    // A file that is not a recording was never the reader's.
    std::ofstream(path("text.tvks")) << "not a recording\n";
    EXPECT_FALSE(FrameStreamReader(path("text.tvks"), system).isFileUnchanged());
}

TEST_F(StreamFiles, CraftedFiles)
{
    auto open = [&](gen::Crafted kind) {
        const std::string file = path(gen::craftedFileName(kind));
        std::string error;
        EXPECT_TRUE(gen::writeCrafted(file, kind, &error)) << error;
        return std::make_unique<FrameStreamReader>(file, system);
    };

    auto empty = open(gen::Crafted::Empty);
    EXPECT_TRUE(empty->isStreamGood());
    EXPECT_EQ(empty->size(), 0);
    EXPECT_FALSE(empty->readNext());
    EXPECT_EQ(empty->currentPosition(), 0);

    auto corrupt = open(gen::Crafted::CorruptMiddle);
    EXPECT_EQ(corrupt->size(), 10);
    EXPECT_EQ(readAll(*corrupt), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    // The failed read moved past the damaged set; what was read before stays.
    EXPECT_EQ(corrupt->currentPosition(), 6);
    EXPECT_EQ(corrupt->errorString(), "frame set checksum mismatch");
    EXPECT_EQ(corrupt->frames()[0]->id, 5);
    EXPECT_EQ(readAll(*corrupt), (std::vector<int64_t>{7, 8, 9, 10}));
    EXPECT_FALSE(corrupt->readNext()); // at the end the position stays
    EXPECT_EQ(corrupt->currentPosition(), 10);

    auto gap = open(gen::Crafted::IdGap);
    ASSERT_TRUE(gap->readNext());
    const int64_t t10 = gap->frames()[0]->timestamp;
    ASSERT_TRUE(gap->readNext());
    EXPECT_EQ(gap->frames()[0]->id, 13);
    EXPECT_EQ(gap->frames()[0]->timestamp - t10, 100000);

    auto zero = open(gen::Crafted::ZeroTimestamp);
    ASSERT_TRUE(zero->readNext());
    EXPECT_EQ(zero->frames()[FRAME_XYZI_POINT_CLOUD_FRAME]->timestamp, 0);

    auto noScale = open(gen::Crafted::NoDepthScalingFactor);
    auto dsf = noScale->getStreamParamf("depthScalingFactor");
    EXPECT_FALSE(dsf.ok);
    EXPECT_EQ(dsf.value, 0.f);
    EXPECT_TRUE(noScale->getStreamParamf("amplitudeScalingFactor").ok);

    auto truncated = open(gen::Crafted::Truncated);
    EXPECT_TRUE(truncated->isStreamGood());
    EXPECT_EQ(truncated->size(), 5); // the cut set is not counted
    EXPECT_EQ(readAll(*truncated).size(), 5u);

    auto noIndex = open(gen::Crafted::NoIndex);
    EXPECT_EQ(noIndex->size(), 5);
    EXPECT_EQ(readAll(*noIndex).size(), 5u);
}

TEST_F(StreamFiles, MissingAndForeignFilesAreNotGoodAndSayWhy)
{
    FrameStreamReader missing(path("none.tvks"), system);
    EXPECT_FALSE(missing.isStreamGood());
    EXPECT_FALSE(missing.readNext());
    EXPECT_EQ(missing.size(), 0);
    EXPECT_FALSE(missing.seekTo(0));
    EXPECT_FALSE(missing.getStreamParamf("amplitudeScalingFactor").ok);
    EXPECT_EQ(missing.errorString(), "file not found");

    writeFile(path("text.tvks"), {'h', 'e', 'l', 'l', 'o'}, 5);
    FrameStreamReader text(path("text.tvks"), system);
    EXPECT_FALSE(text.isStreamGood());
    EXPECT_EQ(text.errorString(), "not a recorded stream");
    FrameStreamReader directory(dir.string(), system);
    EXPECT_FALSE(directory.isStreamGood());
    EXPECT_EQ(directory.errorString(), "a folder, not a file");

    ASSERT_TRUE(gen::write(path("good.tvks"), tiny(2, 3, 2)));
    const auto bytes = readFile(path("good.tvks"));
    auto damaged = bytes;
    damaged[20] = static_cast<char>(damaged[20] ^ 0x01); // inside the camera type text
    writeFile(path("header.tvks"), damaged, damaged.size());
    EXPECT_EQ(FrameStreamReader(path("header.tvks"), system).errorString(), "header checksum mismatch");
    writeFile(path("short.tvks"), bytes, 30);
    EXPECT_EQ(FrameStreamReader(path("short.tvks"), system).errorString(), "truncated header");

    // Texts and the header beyond their limits are named as such.
    const auto header = [&](const std::vector<std::string>& names) {
        detail::Encoder e;
        e.bytes.assign(detail::kMagic, detail::kMagic + sizeof(detail::kMagic));
        e.put<uint32_t>(detail::kVersion);
        e.text("Quenta14Camera");
        e.text("sim.common");
        e.put<uint32_t>(6);
        e.put<uint32_t>(4);
        e.put<uint32_t>(static_cast<uint32_t>(names.size()));
        for (const std::string& name : names) {
            e.text(name);
            e.put<double>(1.0);
        }
        e.put<uint8_t>(0);
        e.put<uint32_t>(detail::crc32(e.bytes.data(), e.bytes.size()));
        writeFile(path("limits.tvks"), std::vector<char>(e.bytes.begin(), e.bytes.end()), e.bytes.size());
        return FrameStreamReader(path("limits.tvks"), system).errorString();
    };
    EXPECT_EQ(header({std::string(4096, 'n')}), "");
    EXPECT_EQ(header({std::string(5000, 'n')}), "stream parameter name too long: 5000 bytes, more than 4096");
    EXPECT_EQ(header(std::vector<std::string>(300, std::string(4000, 'n'))),
              "header too large: more than 1048576 bytes");

    fs::permissions(path("good.tvks"), fs::perms::none);
    if (std::ifstream(path("good.tvks")).is_open()) {
        // Root reads any file: there is no unreadable file to try.
        std::cout << "[          ] running with every permission: the refused open is not tried\n";
    } else {
        FrameStreamReader locked(path("good.tvks"), system);
        EXPECT_FALSE(locked.isStreamGood());
        EXPECT_EQ(locked.errorString(), "permission denied");
    }
}

TEST_F(StreamFiles, APipeASocketOrADeviceIsRefusedAtOnce)
{
    const std::string fifo = path("fifo.tvks"), socketFile = path("socket.tvks");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketFile.size(), sizeof(address.sun_path));
    socketFile.copy(address.sun_path, socketFile.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    for (const std::string& file : {fifo, socketFile, std::string("/dev/zero")}) {
        auto opened = std::async(std::launch::async, [&] {
            FrameStreamReader reader(file, system);
            return std::make_pair(reader.isStreamGood(), reader.errorString());
        });
        if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << file << ": the open waits";
            ::close(::open(fifo.c_str(), O_WRONLY)); // a writer, so that it returns
        }
        const auto [good, why] = opened.get();
        EXPECT_FALSE(good) << file;
        EXPECT_EQ(why, "not a regular file") << file;
    }
    ::close(listener);
}

TEST_F(StreamFiles, EveryTruncationIsReportedNeverOverread)
{
    const gen::Spec spec = tiny(2, 3, 2);
    ASSERT_TRUE(gen::write(path("full.tvks"), spec));
    const auto bytes = readFile(path("full.tvks"));
    int good = 0;
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        writeFile(path("cut.tvks"), bytes, cut);
        FrameStreamReader reader(path("cut.tvks"), system);
        if (!reader.isStreamGood())
            continue;
        ++good;
        const auto ids = readAll(reader);
        EXPECT_LE(ids.size(), 2u);
        EXPECT_EQ(static_cast<int>(ids.size()), reader.size()) << "cut at " << cut;
        if (cut == bytes.size()) {
            EXPECT_EQ(ids.size(), 2u);
        }
    }
    EXPECT_GT(good, 0);
}

TEST_F(StreamFiles, EveryFlippedByteIsCaught)
{
    std::vector<uint64_t> offsets;
    {
        // The same file through the writer, to learn where the sets lie.
        FrameStreamWriter writer(path("ref.tvks"), smallHeader());
        writer.write(gen::makeFrameSet(2, 2, 1, 100));
        writer.write(gen::makeFrameSet(2, 2, 2, 200));
        offsets = writer.setOffsets();
    }
    const auto bytes = readFile(path("ref.tvks"));
    const std::size_t indexStart = bytes.size() - (8 * 2 + 16);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        auto damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
        writeFile(path("bad.tvks"), damaged, damaged.size());
        FrameStreamReader reader(path("bad.tvks"), system);
        if (at < offsets[0]) {
            EXPECT_FALSE(reader.isStreamGood()) << "header byte " << at;
            continue;
        }
        ASSERT_TRUE(reader.isStreamGood()) << at;
        const std::size_t sets = readAll(reader).size();
        if (at >= indexStart) {
            EXPECT_EQ(sets, 2u) << "index byte " << at; // falls back to a scan
            EXPECT_EQ(reader.size(), 2) << "index byte " << at;
        } else if (at - offsets[at < offsets[1] ? 0 : 1] < 4) {
            // A length alone: the index tells where the set ends.
            EXPECT_EQ(sets, 2u) << "set length byte " << at;
        } else {
            EXPECT_EQ(sets, at < offsets[1] ? 0u : 1u) << "set byte " << at;
            // With the index intact the damaged set is passed and the set
            // after it read.
            if (at < offsets[1] && reader.size() == 2) {
                EXPECT_EQ(reader.currentPosition(), 1) << "set byte " << at;
                EXPECT_TRUE(reader.readNext()) << "set byte " << at;
            }
        }
    }
}

TEST_F(StreamFiles, RandomFilesNeverCrashTheReader)
{
    std::mt19937 rng(20240607);
    const gen::Spec spec = tiny(1, 2, 2);
    ASSERT_TRUE(gen::write(path("seed.tvks"), spec));
    const auto seed = readFile(path("seed.tvks"));
    for (int round = 0; round < 300; ++round) {
        std::vector<char> bytes;
        if (round % 2 == 0) {
            bytes.resize(rng() % 400);
            for (auto& b : bytes)
                b = static_cast<char>(rng());
        } else {
            // A real file with random bytes written over a random stretch.
            bytes = seed;
            const std::size_t from = rng() % bytes.size(), count = 1 + rng() % 16;
            for (std::size_t i = from; i < std::min(bytes.size(), from + count); ++i)
                bytes[i] = static_cast<char>(rng());
            bytes.resize(bytes.size() - rng() % 4);
        }
        writeFile(path("random.tvks"), bytes, bytes.size());
        FrameStreamReader reader(path("random.tvks"), system);
        readAll(reader);
        reader.seekTo(static_cast<int>(rng() % 5));
        reader.readNext();
        EXPECT_LE(reader.currentPosition(), reader.size());
    }
}

TEST_F(StreamFiles, OneReaderFromTwoThreads)
{
    ASSERT_TRUE(gen::write(path("c.tvks"), gen::Spec{}));
    FrameStreamReader reader(path("c.tvks"), system);
    std::atomic<bool> done{false};
    std::thread player([&] {
        for (int i = 0; i < 200; ++i) {
            if (!reader.readNext())
                reader.seekTo(0);
            const FrameSet set = reader.frames();
            if (set[0]) {
                EXPECT_EQ(set[0]->id, set[3]->id); // never a mix of two sets
            }
            reader.seekTo(reader.currentPosition() - (i % 3 == 0 ? 1 : 0));
        }
        done = true;
    });
    while (!done) {
        EXPECT_LE(reader.currentPosition(), reader.size());
        EXPECT_TRUE(reader.getStreamParamf("depthScalingFactor").ok);
        EXPECT_TRUE(reader.isStreamGood());
        reader.seekTo(5);
    }
    player.join();
}

// Long sets are read on two threads, into frames sized by the set before when
// the set is as long, so sets alike in length but not in make-up follow
// each other here; a short set and one of another length lie between.
TEST_F(StreamFiles, LongSetsReadBackWhole)
{
    std::vector<FrameSet> sets;
    auto add = [&](int w, int h) {
        const auto id = static_cast<int64_t>(sets.size()) + 1;
        sets.push_back(gen::makeFrameSet(w, h, id, id * 1000));
    };
    add(320, 240);
    add(240, 320); // as many pixels: the same length, other sizes in the heads
    add(320, 240);
    sets.push_back(resplitSet(4));
    add(320, 240);
    add(6, 4);
    add(160, 120);
    add(320, 240);
    const auto offsets = writeSets(path("long.tvks"), sets);
    ASSERT_EQ(offsets.size(), sets.size());
    ASSERT_EQ(offsets[1] - offsets[0], offsets[2] - offsets[1]);
    ASSERT_EQ(offsets[3] - offsets[2], offsets[4] - offsets[3]);

    FrameStreamReader reader(path("long.tvks"), system);
    ASSERT_EQ(reader.size(), static_cast<int>(sets.size()));
    for (int round = 0; round < 2; ++round) {
        const uint64_t made = Frame::constructedCount();
        reader.seekTo(0);
        for (const FrameSet& expected : sets) {
            ASSERT_TRUE(reader.readNext()) << reader.errorString();
            const FrameSet got = reader.frames();
            for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t) {
                SCOPED_TRACE(testing::Message() << "set " << expected[0]->id << " frame " << t);
                expectSameFrame(*got[t], *expected[t]);
            }
        }
        // Once warm, every set is read in place: none is read again whole
        // into frames made anew, as a set that fails in place is.
        if (round == 1) {
            EXPECT_EQ(Frame::constructedCount(), made);
        }
    }
}

TEST_F(StreamFiles, AFlippedByteInALongSetIsCaughtAndTheNextSetReads)
{
    const std::vector<FrameSet> sets = longSets(5);
    const auto offsets = writeSets(path("long.tvks"), sets);
    auto bytes = readFile(path("long.tvks"));
    // In the first frame of set 2 (past the set head, the frame head and a
    // little), and the very last byte of the point cloud of set 4.
    bytes[offsets[1] + 8 + 33 + 1000] ^= 0x01;
    bytes[offsets[4] - 1] ^= 0x40;
    writeFile(path("bad.tvks"), bytes, bytes.size());

    FrameStreamReader reader(path("bad.tvks"), system);
    ASSERT_EQ(reader.size(), 5);
    for (int k = 0; k < 5; ++k) {
        if (k == 1 || k == 3) {
            EXPECT_FALSE(reader.readNext()) << "set " << k + 1;
            EXPECT_EQ(reader.errorString(), "frame set checksum mismatch");
            continue;
        }
        ASSERT_TRUE(reader.readNext()) << "set " << k + 1 << ": " << reader.errorString();
        const FrameSet got = reader.frames();
        for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
            expectSameFrame(*got[t], *sets[static_cast<std::size_t>(k)][t]);
    }
}

// Ends the test binary with a message when the scope it guards has not ended
// within `limit`: a read that never returns then fails the run at once
// rather than stalling it until CTest's limit.
class Deadline {
public:
    Deadline(std::string what, std::chrono::seconds limit)
        : watchdog([this, what = std::move(what), limit] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_for(lock, KelvraTest::budget(limit), [this] { return done; })) {
                std::fprintf(stderr, "%s did not end within %lld s\n", what.c_str(),
                             static_cast<long long>(limit.count()));
                std::abort(); // the stuck thread holds the reader: nothing to go on with
            }
        })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        watchdog.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog; // last: starts once the rest is set
};

TEST_F(StreamFiles, ALongSetCutShortWhileReadEndsTheRecordingThere)
{
    const Deadline deadline("reading a long set cut short", std::chrono::minutes(1));
    const std::vector<FrameSet> sets = longSets(3);
    const auto offsets = writeSets(path("long.tvks"), sets);
    // Cut while the reader has it open: in the point cloud of set 2, then in
    // the first frame of set 1 after stepping back.
    FrameStreamReader reader(path("long.tvks"), system);
    ASSERT_EQ(reader.size(), 3);
    ASSERT_TRUE(reader.readNext());
    const uint64_t setLength = offsets[2] - offsets[1];
    fs::resize_file(path("long.tvks"), offsets[2] - 5000);
    EXPECT_FALSE(reader.readNext());
    EXPECT_EQ(reader.errorString(),
              "recording cut short in frame set 2: " + std::to_string(setLength - 5000) + " of "
                  + std::to_string(setLength) + " bytes");
    EXPECT_EQ(reader.size(), 1);
    EXPECT_EQ(reader.currentPosition(), 1);
    EXPECT_EQ(reader.frames()[0]->id, 1); // the set read before stays
    fs::resize_file(path("long.tvks"), offsets[0] + 8 + 33 + 5000);
    reader.seekTo(0);
    EXPECT_FALSE(reader.readNext());
    EXPECT_EQ(reader.failedReadNote(),
              "recording cut short in frame set 1: " + std::to_string(8 + 33 + 5000) + " of "
                  + std::to_string(offsets[1] - offsets[0]) + " bytes");
    EXPECT_EQ(reader.size(), 0);
    EXPECT_FALSE(reader.readNext());
    EXPECT_EQ(reader.errorString(), "end of stream");
}

// Reads many long sets in a row with the helping thread, which the reader
// starts on its first long set and joins when it goes.
TEST_F(StreamFiles, ManyLongSetsInARowAllVerify)
{
    const std::vector<FrameSet> sets = longSets(3);
    writeSets(path("long.tvks"), sets);
    const int threads = threadsNamed("tavik-pieces");
    auto reader = std::make_unique<FrameStreamReader>(path("long.tvks"), system);
    ASSERT_EQ(reader->size(), 3);
    EXPECT_EQ(threadsNamed("tavik-pieces"), threads);
    // On a thread of its own, so that a read that never returns fails the
    // test rather than stalling it.
    auto reading = std::async(std::launch::async, [&] {
        uint64_t made = 0;
        for (int k = 0; k < 200; ++k) {
            if (k == 3)
                made = Frame::constructedCount(); // warm: each set in place from here on
            if (reader->currentPosition() == reader->size())
                reader->seekTo(0);
            const FrameSet& expected = sets[static_cast<std::size_t>(k % 3)];
            ASSERT_TRUE(reader->readNext()) << "read " << k << ": " << reader->errorString();
            const FrameSet got = reader->frames();
            ASSERT_EQ(got[0]->id, expected[0]->id) << "read " << k;
            const XYZIPoint& last = got[FRAME_XYZI_POINT_CLOUD_FRAME]->points.back();
            const XYZIPoint& written = expected[FRAME_XYZI_POINT_CLOUD_FRAME]->points.back();
            ASSERT_TRUE(last.x == written.x && last.z == written.z && last.i == written.i) << "read " << k;
        }
        EXPECT_EQ(Frame::constructedCount(), made);
    });
    if (reading.wait_for(KelvraTest::budget(std::chrono::minutes(1))) != std::future_status::ready) {
        std::fprintf(stderr, "reading long sets in a row never returned\n");
        std::abort(); // the reading thread holds the reader: nothing to go on with
    }
    EXPECT_EQ(threadsNamed("tavik-pieces"), threads + 1);
    reader.reset();
    // The join returns once the thread has ended; the kernel drops its entry
    // from /proc a moment later, so look again for a while before failing.
    const auto until = std::chrono::steady_clock::now() + KelvraTest::budget(std::chrono::seconds(10));
    while (threadsNamed("tavik-pieces") != threads && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(threadsNamed("tavik-pieces"), threads);
}

// The helping thread takes pieces of its own (a lost wake-up would leave
// every piece to the caller), and whoever read a piece, the bytes land in
// place and the joined checksum is that of the whole.
TEST_F(StreamFiles, PiecesAreSharedWithTheHelpingThread)
{
    constexpr std::size_t kBytes = 1u << 20, kPieces = 8, kPiece = kBytes / kPieces;
    std::vector<uint8_t> bytes(kBytes);
    std::mt19937 rng(7);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    {
        std::ofstream out(path("bytes"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const int fd = ::open(path("bytes").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> into(kBytes);
    detail::ReadJob job;
    job.fd = fd;
    for (std::size_t k = 0; k < kPieces; ++k) {
        job.parts.push_back({into.data() + k * kPiece, kPiece});
        detail::ReadPiece piece;
        piece.offset = k * kPiece;
        piece.size = kPiece;
        piece.first = k;
        piece.count = 1;
        piece.shift = detail::crc32ShiftFactor(kBytes - (k + 1) * kPiece);
        job.pieces.push_back(piece);
    }
    const uint32_t whole = detail::crc32(bytes.data(), bytes.size());

    detail::PieceReadThread reader;
    int reads = 0;
    const auto readAll = [&] {
        std::fill(into.begin(), into.end(), 0);
        uint32_t crc = 0;
        EXPECT_TRUE(reader.read(job, crc)) << "read " << reads;
        EXPECT_EQ(crc, whole) << "read " << reads;
        EXPECT_TRUE(into == bytes) << "read " << reads;
        ++reads;
    };
    // The first job meets the thread as it starts; later ones must wake it
    // (given time to fall asleep first).
    readAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t before = reader.piecesByThread();
    const auto deadline = std::chrono::steady_clock::now() + KelvraTest::budget(std::chrono::seconds(20));
    while (reader.piecesByThread() == before && std::chrono::steady_clock::now() < deadline && !HasFailure())
        readAll();
    EXPECT_GT(reader.piecesByThread(), before) << "after " << reads << " reads";
    ::close(fd);
}

// --- A file cut short or failing while open ---------------------------------------

TEST_F(StreamFiles, ARecordingCutShortWhileOpenEndsWhereTheFileNowEnds)
{
    std::vector<char> bytes;
    const auto offsets = smallSets(path("sets.tvks"), 10, true, bytes);
    FrameStreamReader reader(path("sets.tvks"), system);
    ASSERT_EQ(reader.size(), 10);
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(reader.readNext());
    // Cut in set 6: the sets before it play, then the end is told once.
    fs::resize_file(path("sets.tvks"), offsets[5] + 100);
    EXPECT_TRUE(reader.readNext() && reader.readNext());
    EXPECT_FALSE(reader.readNext());
    const std::string cut =
        "recording cut short in frame set 6: 100 of " + std::to_string(offsets[6] - offsets[5]) + " bytes";
    EXPECT_EQ(reader.errorString(), cut);
    EXPECT_EQ(reader.failedReadNote(), cut);
    EXPECT_EQ(reader.size(), 5);
    EXPECT_EQ(reader.currentPosition(), 5);
    EXPECT_EQ(reader.frames()[0]->id, 5);
    EXPECT_EQ(reader.damageNotes(), notes({cut}));
    EXPECT_FALSE(reader.readNext());
    EXPECT_EQ(reader.errorString(), "end of stream");
    EXPECT_TRUE(reader.failedReadNote().empty());
    EXPECT_EQ(readThrough(reader).ids, idsBut(5, {}));

    // Cut where a set ends: the sets after it are gone all the same.
    fs::resize_file(path("sets.tvks"), offsets[3]);
    ASSERT_TRUE(reader.seekTo(2));
    EXPECT_TRUE(reader.readNext());
    EXPECT_FALSE(reader.readNext());
    EXPECT_EQ(reader.failedReadNote(), "recording cut short in frame set 4: 0 bytes");
    EXPECT_EQ(reader.size(), 3);

    // One that grows plays what it had.
    writeFile(path("grows.tvks"), bytes, bytes.size());
    FrameStreamReader grows(path("grows.tvks"), system);
    std::ofstream(path("grows.tvks"), std::ios::binary | std::ios::app).write(bytes.data(), 5000);
    EXPECT_EQ(readThrough(grows).ids, idsBut(10, {}));
    EXPECT_EQ(grows.size(), 10);
    EXPECT_TRUE(grows.damageNotes().empty());
}

TEST_F(StreamFiles, AReadTheDiskFailsIsNamedWithTheSystemsReason)
{
    namespace disk = KelvraTest::FailingDisk;
    const std::string failed = std::strerror(EIO);
    std::vector<char> bytes;
    const auto offsets = smallSets(path("sets.tvks"), 10, true, bytes);
    {
        FrameStreamReader reader(path("sets.tvks"), system);
        const disk::Watch failing(path("sets.tvks"), offsets[2] + 50, offsets[2] + 51, EIO);
        ASSERT_TRUE(failing.watching);
        const ReadThrough read = readThrough(reader);
        EXPECT_EQ(read.ids, idsBut(10, {3}));
        EXPECT_EQ(read.failed, (std::map<int, std::string>{{2, failed}}));
        reader.seekTo(2);
        const disk::Watch counting(path("sets.tvks"), offsets[2] + 50, offsets[2] + 51, EIO);
        EXPECT_FALSE(reader.readNext());
        EXPECT_EQ(reader.failedReadNote(), "cannot read frame set 3 / 10: " + failed);
        EXPECT_EQ(reader.size(), 10);
        // A set the disk failed on is not read again whole: the failure would be the same.
        EXPECT_LE(disk::bytesRead(), offsets[3] - offsets[2]);
    }
    // Bytes the open does not need, beyond the header's reach: the open,
    // which reads ahead of the set heads it looks at, holds.
    std::vector<char> many;
    const auto manyOffsets = smallSets(path("many.tvks"), 4000, true, many);
    ASSERT_GT(manyOffsets[3000], 1u << 20);
    {
        const disk::Watch failing(path("many.tvks"), manyOffsets[3000] + 50, manyOffsets[3000] + 51, EIO);
        FrameStreamReader reader(path("many.tvks"), system);
        ASSERT_TRUE(reader.isStreamGood()) << reader.errorString();
        reader.seekTo(3000);
        EXPECT_FALSE(reader.readNext());
        EXPECT_EQ(reader.failedReadNote(), "cannot read frame set 3001 / 4000: " + failed);
    }
    // A long set, read in pieces by two threads.
    const auto longOffsets = writeSets(path("long.tvks"), longSets(3));
    {
        FrameStreamReader reader(path("long.tvks"), system);
        const disk::Watch failing(path("long.tvks"), longOffsets[1] + 2000000, longOffsets[1] + 2000001, EIO);
        const ReadThrough read = readThrough(reader);
        EXPECT_EQ(read.ids, (std::vector<int64_t>{1, 3}));
        reader.seekTo(1);
        EXPECT_FALSE(reader.readNext());
        EXPECT_EQ(reader.failedReadNote(), "cannot read frame set 2 / 3: " + failed);
    }
    // The open: its header, its index, a scan without one.
    writeFile(path("no-index.tvks"), bytes, bytes.size() - (8 * 10 + 16));
    for (const auto& [file, at] : {std::pair{path("sets.tvks"), uint64_t{0}},
                                   {path("sets.tvks"), uint64_t{bytes.size() - 20}},
                                   {path("no-index.tvks"), offsets[4] + 10}}) {
        const disk::Watch failing(file, at, at + 1, EIO);
        FrameStreamReader reader(file, system);
        EXPECT_FALSE(reader.isStreamGood()) << file << " at " << at;
        EXPECT_EQ(reader.errorString(), "cannot read file: " + failed) << file << " at " << at;
    }
}
