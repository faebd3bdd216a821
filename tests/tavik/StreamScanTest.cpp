// The open of a recorded stream: finding its sets with or without the index,
// what damage costs and how it is told, the limits of what a file claims, and
// what an open costs.

#include "StreamTestUtil.h"
#include "tavik/src/Detail.h"
#include "tavik/src/StreamCodec.h"
#include "tests/support/FailingDisk.h"
#include "tests/support/MemoryLimit.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>

using namespace TavikTest;

TEST_F(StreamFiles, ADamagedIndexIsScannedForRealSetsOnly)
{
    // Enough sets that the index is longer than a set head claims: read as a
    // set, it would count as one more.
    const int sets = 20;
    ASSERT_TRUE(gen::write(path("ok.tvks"), tiny(sets, 2, 2)));
    const auto bytes = readFile(path("ok.tvks"));
    const std::size_t indexStart = bytes.size() - (8 * sets + 16);
    for (std::size_t at = indexStart; at < bytes.size(); at += 3) {
        auto damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x44);
        writeFile(path("bad-index.tvks"), damaged, damaged.size());
        FrameStreamReader reader(path("bad-index.tvks"), system);
        ASSERT_TRUE(reader.isStreamGood()) << at;
        EXPECT_EQ(reader.size(), sets) << "index byte " << at;
        EXPECT_EQ(readAll(reader).size(), static_cast<std::size_t>(sets)) << "index byte " << at;
    }
}

// --- Damage costs only the sets it hits, and the open says what it costs ----------

TEST_F(StreamFiles, ASetWhoseLengthAloneIsDamagedIsReadWhereItEndsWithOrWithoutTheIndex)
{
    for (const bool withIndex : {true, false}) {
        std::vector<char> bytes;
        const auto offsets = smallSets(path("sets.tvks"), 20, withIndex, bytes);
        // 0xFFFFFFFF, a flipped byte, 0: first, middle, last.
        const std::pair<int, uint32_t> damages[] = {
            {0, 0xffffffffu}, {9, getU32(bytes, offsets[9]) ^ 0x5a00u}, {19, 0xffffffffu}, {12, 0u}};
        for (const auto& [k, length] : damages) {
            for (const bool checksumToo : {false, true}) {
                SCOPED_TRACE(testing::Message() << (withIndex ? "with" : "without") << " the index, set " << k + 1
                                                << (checksumToo ? ", its checksum too" : ""));
                auto damaged = bytes;
                putU32(damaged, offsets[static_cast<std::size_t>(k)], length);
                if (checksumToo)
                    damaged[offsets[static_cast<std::size_t>(k)] + 4] ^= 0x01;
                writeFile(path("bad.tvks"), damaged, damaged.size());
                FrameStreamReader reader(path("bad.tvks"), system);
                ASSERT_TRUE(reader.isStreamGood());
                ASSERT_EQ(reader.size(), 20);
                const ReadThrough read = readThrough(reader);
                if (!checksumToo) {
                    EXPECT_TRUE(reader.damageNotes().empty());
                    EXPECT_EQ(read.ids, idsBut(20, {}));
                    continue;
                }
                EXPECT_EQ(reader.damageNotes(),
                          notes({"frame set " + std::to_string(k + 1) + " / 20 skipped: frame set length mismatch"}));
                EXPECT_EQ(read.ids, idsBut(20, {k + 1}));
                EXPECT_EQ(read.failed, (std::map<int, std::string>{{k, "frame set length mismatch"}}));
            }
        }
        if (!withIndex)
            continue;
        // The index alone tells where the set ends when its records are
        // damaged too (a scan would find only where the next set starts).
        auto damaged = bytes;
        putU32(damaged, offsets[4], 0xffffffffu);
        damaged[offsets[4] + 8] ^= 0x02;
        writeFile(path("bad.tvks"), damaged, damaged.size());
        FrameStreamReader reader(path("bad.tvks"), system);
        EXPECT_EQ(reader.damageNotes(), notes({"frame set 5 / 20 skipped: frame set length mismatch"}));
        EXPECT_EQ(readThrough(reader).ids, idsBut(20, {5}));
    }
}

TEST_F(StreamFiles, ALongSetWhoseLengthAloneIsDamagedIsRead)
{
    // Long sets are read in pieces on two threads, the one with the damaged
    // length as the others.
    const std::vector<FrameSet> sets = longSets(3);
    const auto offsets = writeSets(path("long.tvks"), sets);
    auto bytes = readFile(path("long.tvks"));
    putU32(bytes, offsets[1], getU32(bytes, offsets[1]) ^ 0x01000000u);
    writeFile(path("bad.tvks"), bytes, bytes.size());
    FrameStreamReader reader(path("bad.tvks"), system);
    ASSERT_EQ(reader.size(), 3);
    EXPECT_TRUE(reader.damageNotes().empty());
    for (int round = 0; round < 2; ++round) {
        reader.seekTo(0);
        for (int k = 0; k < 3; ++k) {
            ASSERT_TRUE(reader.readNext()) << reader.errorString();
            for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
                expectSameFrame(*reader.frames()[t], *sets[static_cast<std::size_t>(k)][t]);
        }
    }
    // Its checksum failing too, it is skipped.
    bytes[offsets[1] + 100000] ^= 0x01;
    writeFile(path("bad.tvks"), bytes, bytes.size());
    FrameStreamReader skipped(path("bad.tvks"), system);
    EXPECT_EQ(skipped.damageNotes(), notes({"frame set 2 / 3 skipped: frame set length mismatch"}));
    EXPECT_EQ(readThrough(skipped).ids, (std::vector<int64_t>{1, 3}));
}

TEST_F(StreamFiles, WithoutTheIndexAScanPassesOverALongDamagedSet)
{
    // The next set lies megabytes on: the search reads the file a window
    // at a time.
    const auto offsets = writeSets(path("long.tvks"), longSets(3));
    auto bytes = readFile(path("long.tvks"));
    bytes.resize(bytes.size() - (8 * 3 + 16));
    putU32(bytes, offsets[1], 5);
    bytes[offsets[1] + 8] ^= 0x02;
    writeFile(path("bad.tvks"), bytes, bytes.size());
    FrameStreamReader reader(path("bad.tvks"), system);
    ASSERT_EQ(reader.size(), 3);
    EXPECT_EQ(reader.damageNotes(), notes({"frame set 2 / 3 skipped: damaged frame set"}));
    EXPECT_EQ(readThrough(reader).ids, (std::vector<int64_t>{1, 3}));
}

TEST_F(StreamFiles, AScanTakesASetAfterDamageByItsChecksumTellsItsProgressAndCanBeGivenUp)
{
    // Sets 2 and 4 of five long ones damaged, no index: set 3, found after
    // set 2, is followed by no set, so its checksum decides, as it does for
    // a false set head planted in set 2 that chains four frames to inside
    // set 4.
    const auto offsets = writeSets(path("long.tvks"), longSets(5));
    auto bytes = readFile(path("long.tvks"));
    bytes.resize(bytes.size() - (8 * 5 + 16));
    for (const std::size_t k : {1u, 3u}) {
        putU32(bytes, offsets[k], 5);
        bytes[offsets[k] + 8] ^= 0x02;
    }
    detail::Encoder planted;
    const uint64_t rows = (offsets[3] + 1000 - (offsets[1] + 100) - 8 - 4 * 33) / (16 * 320) + 1;
    planted.put<uint32_t>(static_cast<uint32_t>(4 * 33 + 16 * 320 * rows));
    planted.put<uint32_t>(0);
    for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t) {
        planted.put<uint8_t>(static_cast<uint8_t>(t));
        planted.put<int64_t>(7);
        planted.put<int64_t>(7);
        planted.put<uint32_t>(t == 3 ? 320 : 0);
        planted.put<uint32_t>(t == 3 ? static_cast<uint32_t>(rows) : 0);
        planted.put<uint32_t>(1);
        planted.put<uint32_t>(t == 3 ? static_cast<uint32_t>(16 * 320 * rows) : 0);
    }
    std::copy(planted.bytes.begin(), planted.bytes.end(),
              bytes.begin() + static_cast<std::ptrdiff_t>(offsets[1] + 100));
    writeFile(path("bad.tvks"), bytes, bytes.size());
    std::vector<std::pair<uint64_t, uint64_t>> told;
    FrameStreamReader reader(path("bad.tvks"), system, [&](uint64_t done, uint64_t total) {
        told.emplace_back(done, total);
        return true;
    });
    ASSERT_EQ(reader.size(), 5);
    EXPECT_EQ(reader.damageNotes(),
              notes({"frame set 2 / 5 skipped: damaged frame set", "frame set 4 / 5 skipped: damaged frame set"}));
    EXPECT_EQ(readThrough(reader).ids, (std::vector<int64_t>{1, 3, 5}));
    ASSERT_FALSE(told.empty());
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].second, bytes.size());
        EXPECT_LE(told[i].first, bytes.size());
        EXPECT_TRUE(i == 0 || told[i].first >= told[i - 1].first);
    }

    int calls = 0;
    FrameStreamReader givenUp(path("bad.tvks"), system, [&](uint64_t, uint64_t) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(givenUp.isStreamGood());
    EXPECT_EQ(givenUp.errorString(), "opening cancelled");
    EXPECT_EQ(givenUp.size(), 0);
}

TEST_F(StreamFiles, WithoutTheIndexAScanPassesOverWhatIsNotASet)
{
    std::vector<char> bytes;
    const auto offsets = smallSets(path("sets.tvks"), 10, false, bytes);
    const uint64_t firstPayload = 8 + 33; // in set k from offsets[k] on: past the set and frame heads
    std::mt19937 rng(11);
    struct Case {
        const char* what;
        std::function<void(std::vector<char>&)> damage;
        std::vector<std::string> notes;
        std::vector<int64_t> ids;
        std::map<int, std::string> failed;
        int size;
    };
    const std::string skipped4 = "frame set 4 / 10 skipped: damaged frame set";
    const std::vector<Case> cases = {
        {"the first frame's type in set 4",
         [&](auto& b) { b[offsets[3] + 8] ^= 0x02; },
         {},
         idsBut(10, {4}),
         {{3, "frame set checksum mismatch"}}, // its length still leads to set 5
         10},
        {"the first frame's type and the set length in set 4",
         [&](auto& b) {
             b[offsets[3] + 8] ^= 0x02;
             putU32(b, offsets[3], 7);
         },
         {skipped4},
         idsBut(10, {4}),
         {{3, "damaged frame set"}},
         10},
        {"40 random bytes from the start of set 4",
         [&](auto& b) {
             for (uint64_t i = 0; i < 40; ++i)
                 b[offsets[3] + i] = static_cast<char>(rng());
             b[offsets[3] + 8] = 9; // never a frame type
         },
         {skipped4},
         idsBut(10, {4}),
         {{3, "damaged frame set"}},
         10},
        {"set 4 as above and a byte of set 5's payload",
         [&](auto& b) {
             b[offsets[3] + 8] ^= 0x02;
             putU32(b, offsets[3], 7);
             b[offsets[4] + firstPayload] ^= 0x10;
         },
         {skipped4},
         idsBut(10, {4, 5}),
         {{3, "damaged frame set"}, {4, "frame set checksum mismatch"}},
         10},
        {"set 4 as above and the first frame's type in set 6",
         [&](auto& b) {
             b[offsets[3] + 8] ^= 0x02;
             putU32(b, offsets[3], 7);
             b[offsets[5] + 8] ^= 0x02;
         },
         {skipped4},
         idsBut(10, {4, 6}),
         {{3, "damaged frame set"}, {5, "frame set checksum mismatch"}},
         10},
        {"the first frame's type in the last set",
         [&](auto& b) { b[offsets[9] + 8] ^= 0x02; },
         {},
         idsBut(10, {10}),
         {{9, "frame set checksum mismatch"}},
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto damaged = bytes;
        c.damage(damaged);
        writeFile(path("bad.tvks"), damaged, damaged.size());
        FrameStreamReader reader(path("bad.tvks"), system);
        ASSERT_EQ(reader.size(), c.size);
        EXPECT_EQ(reader.damageNotes(), c.notes);
        const ReadThrough read = readThrough(reader);
        EXPECT_EQ(read.ids, c.ids);
        EXPECT_EQ(read.failed, c.failed);
    }
}

TEST_F(StreamFiles, ACutShortRecordingSaysInWhichSetAndHowManyBytes)
{
    std::vector<char> bytes;
    const auto offsets = smallSets(path("sets.tvks"), 6, true, bytes);
    const uint64_t lastSet = bytes.size() - (8 * 6 + 16) - offsets[5]; // with its head
    auto open = [&](std::size_t cut) {
        writeFile(path("cut.tvks"), bytes, cut);
        return std::make_unique<FrameStreamReader>(path("cut.tvks"), system);
    };
    auto inTheSet = open(offsets[5] + 100);
    EXPECT_EQ(inTheSet->size(), 5);
    EXPECT_EQ(inTheSet->damageNotes(),
              notes({"recording cut short in frame set 6: 100 of " + std::to_string(lastSet) + " bytes"}));
    EXPECT_EQ(readThrough(*inTheSet).ids, idsBut(5, {}));
    auto inTheHead = open(offsets[5] + 3);
    EXPECT_EQ(inTheHead->size(), 5);
    EXPECT_EQ(inTheHead->damageNotes(), notes({"recording cut short in frame set 6: 3 bytes"}));
    // Cut where a set ends, or in the index: every set is there.
    EXPECT_TRUE(open(offsets[5])->damageNotes().empty());
    for (std::size_t cut = offsets[5] + lastSet; cut <= bytes.size(); ++cut) {
        auto inTheIndex = open(cut);
        EXPECT_EQ(inTheIndex->size(), 6) << "cut at " << cut;
        EXPECT_TRUE(inTheIndex->damageNotes().empty()) << "cut at " << cut;
    }

    // A set damaged and the file cut: both told, in file order.
    auto both = bytes;
    putU32(both, offsets[2], 0xffffffffu);
    both[offsets[2] + 4] ^= 0x01;
    writeFile(path("both.tvks"), both, offsets[5] + 50);
    FrameStreamReader reader(path("both.tvks"), system);
    EXPECT_EQ(reader.damageNotes(),
              notes({"frame set 3 / 5 skipped: frame set length mismatch",
                     "recording cut short in frame set 6: 50 of " + std::to_string(lastSet) + " bytes"}));
    EXPECT_EQ(readThrough(reader).ids, idsBut(5, {3}));
}

TEST_F(StreamFiles, EveryCutIsToldUnlessItLosesNoSet)
{
    std::vector<char> bytes;
    const auto offsets = smallSets(path("sets.tvks"), 3, true, bytes);
    const uint64_t indexStart = bytes.size() - (8 * 3 + 16);
    const std::vector<uint64_t> ends = {offsets[1], offsets[2], indexStart};
    for (uint64_t cut = offsets[0]; cut <= bytes.size(); ++cut) {
        writeFile(path("cut.tvks"), bytes, cut);
        FrameStreamReader reader(path("cut.tvks"), system);
        ASSERT_TRUE(reader.isStreamGood());
        const auto whole = std::count_if(ends.begin(), ends.end(), [&](uint64_t end) { return end <= cut; });
        EXPECT_EQ(reader.size(), whole) << "cut at " << cut;
        EXPECT_EQ(readThrough(reader).ids, idsBut(static_cast<int>(whole), {})) << "cut at " << cut;
        const auto told = reader.damageNotes();
        if (cut == offsets[0] || cut >= indexStart || std::count(ends.begin(), ends.end(), cut) > 0) {
            EXPECT_TRUE(told.empty()) << "cut at " << cut << ": " << told[0];
            continue;
        }
        ASSERT_EQ(told.size(), 1u) << "cut at " << cut;
        // Past a whole set head the note gives the set's length too.
        const uint64_t left = cut - offsets[static_cast<std::size_t>(whole)];
        const std::string expected = "recording cut short in frame set " + std::to_string(whole + 1) + ": "
            + std::to_string(left) + (left < 8 ? " bytes" : " of ");
        EXPECT_EQ(told[0].substr(0, expected.size()), expected);
    }
}

TEST_F(StreamFiles, ADamagedIndexLosesNoSetAndIsNotTold)
{
    std::vector<char> bytes;
    smallSets(path("sets.tvks"), 4, true, bytes);
    const std::size_t indexStart = bytes.size() - (8 * 4 + 16);
    for (std::size_t at = indexStart; at < bytes.size(); ++at) {
        auto damaged = bytes;
        damaged[at] ^= 0x21;
        writeFile(path("bad.tvks"), damaged, damaged.size());
        FrameStreamReader reader(path("bad.tvks"), system);
        EXPECT_EQ(reader.size(), 4) << "index byte " << at;
        EXPECT_TRUE(reader.damageNotes().empty()) << "index byte " << at;
    }
}

TEST_F(StreamFiles, TheCraftedDamagedRecordingsTellWhatTheyLose)
{
    const std::string damagedLength = path(gen::craftedFileName(gen::Crafted::DamagedLength));
    ASSERT_TRUE(gen::writeCrafted(damagedLength, gen::Crafted::DamagedLength));
    FrameStreamReader skipped(damagedLength, system);
    EXPECT_EQ(skipped.size(), 20);
    EXPECT_EQ(skipped.damageNotes(), notes({"frame set 2 / 20 skipped: frame set length mismatch"}));
    EXPECT_EQ(readThrough(skipped).ids, idsBut(20, {2}));

    const std::string truncated = path(gen::craftedFileName(gen::Crafted::Truncated));
    ASSERT_TRUE(gen::writeCrafted(truncated, gen::Crafted::Truncated));
    FrameStreamReader cut(truncated, system);
    EXPECT_EQ(cut.size(), 5);
    ASSERT_EQ(cut.damageNotes().size(), 1u);
    EXPECT_EQ(cut.damageNotes()[0].rfind("recording cut short in frame set 6: ", 0), 0u) << cut.damageNotes()[0];

    for (const gen::Crafted sound : {gen::Crafted::Empty, gen::Crafted::NoIndex, gen::Crafted::CorruptMiddle}) {
        const std::string file = path(gen::craftedFileName(sound));
        ASSERT_TRUE(gen::writeCrafted(file, sound));
        EXPECT_TRUE(FrameStreamReader(file, system).damageNotes().empty()) << file; // a checksum is met when read
    }
    EXPECT_TRUE(FrameStreamReader(path("none.tvks"), system).damageNotes().empty());
}

namespace {

struct FrameShape {
    uint32_t width = 0, height = 0, payload = 0;
};

// The small header and one set of frames of these shapes whose payloads are
// left a hole (no disk used), with or without the index; the set's length.
uint64_t sparseSet(const std::string& file, const std::array<FrameShape, FRAME_TYPE_COUNT>& shapes, bool withIndex)
{
    {
        FrameStreamWriter writer(file, smallHeader());
    }
    const uint64_t start = fs::file_size(file) - 16; // past the empty index
    detail::Encoder e;
    e.put<uint32_t>(0); // the length, below
    e.put<uint32_t>(0); // the checksum: never reached
    uint64_t length = 0;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> heads;
    for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t) {
        detail::Encoder h;
        h.put<uint8_t>(static_cast<uint8_t>(t));
        h.put<int64_t>(1);
        h.put<int64_t>(1000);
        h.put<uint32_t>(shapes[t].width);
        h.put<uint32_t>(shapes[t].height);
        h.put<uint32_t>(1);
        h.put<uint32_t>(shapes[t].payload);
        heads.emplace_back(start + 8 + length, h.bytes);
        length += h.bytes.size() + shapes[t].payload;
    }
    const uint64_t end = start + 8 + length;
    fs::resize_file(file, end);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    const auto put = [&](uint64_t at, const std::vector<uint8_t>& bytes) {
        out.seekp(static_cast<std::streamoff>(at));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    detail::Encoder setHead;
    setHead.put<uint32_t>(static_cast<uint32_t>(length));
    put(start, setHead.bytes);
    for (const auto& [at, bytes] : heads)
        put(at, bytes);
    if (withIndex)
        put(end, detail::indexFooter({start}));
    return length;
}

} // namespace

TEST_F(StreamFiles, ASetBeyondTheLimitsIsSkippedWithItsReasonBeforeAnythingIsAllocated)
{
    // The whole set would ask for gigabytes: 16384 x 16384 frames, or a
    // cloud of 8192 x 4096 points; or little, with a side beyond the limit.
    const uint32_t side = 16384, pixels = side * side;
    const std::string wideFrame = "frame of 16384 x 16384 pixels is too large: more than 8192 per side";
    struct Case {
        const char* what;
        std::array<FrameShape, FRAME_TYPE_COUNT> shapes;
        std::string withIndex, withoutIndex; // noted by the open; empty: found when read
        std::string read;
    };
    const std::string bigSet = "frame set of 1342177412 bytes is too large: more than 268435456";
    const std::string bigCloud = "frame set of 536871044 bytes is too large: more than 268435456";
    const std::vector<Case> cases = {
        {"16384 x 16384 frames", {{{side, side, 0}, {side, side, pixels * 5}, {}, {}}}, bigSet, wideFrame, bigSet},
        {"a cloud of 8192 x 4096", {{{}, {}, {}, {8192, 4096, 8192 * 4096 * 16}}}, bigCloud, bigCloud, bigCloud},
        {"a frame of 16384 x 16384 without samples", {{{side, side, 0}, {}, {}, {}}}, "", wideFrame, wideFrame},
    };
    for (const Case& c : cases)
        for (const bool withIndex : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (withIndex ? ", with the index" : ", without the index"));
            sparseSet(path("big.tvks"), c.shapes, withIndex);
            FrameStreamReader reader(path("big.tvks"), system);
            ASSERT_TRUE(reader.isStreamGood()) << reader.errorString();
            ASSERT_EQ(reader.size(), 1);
            const std::string& noted = withIndex ? c.withIndex : c.withoutIndex;
            EXPECT_EQ(reader.damageNotes(),
                      noted.empty() ? std::vector<std::string>{} : notes({"frame set 1 / 1 skipped: " + noted}));
            EXPECT_FALSE(reader.readNext());
            EXPECT_EQ(reader.errorString(), noted.empty() ? c.read : noted);
        }
    // The writer keeps to the same limits.
    FrameStreamWriter writer(path("w.tvks"), smallHeader());
    FrameSet wide = gen::makeFrameSet(2, 2, 1, 1);
    wide[FRAME_RAW_FRAME_UNPROCESSED]->width = 8193;
    wide[FRAME_RAW_FRAME_UNPROCESSED]->height = 0;
    EXPECT_FALSE(writer.write(wide));
}

TEST_F(StreamFiles, AnAllocationThatFailsWhileASetIsReadIsToldNotAnAbort)
{
    if (!KelvraTest::canCapAddressSpace)
        GTEST_SKIP() << "the address space cannot be capped under a sanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A cloud of 200 MB, within the limits, with 64 MB to spare.
    sparseSet(path("cloud.tvks"), {{{}, {}, {}, {8192, 1600, 8192 * 1600 * 16}}}, true);
    EXPECT_EXIT(
        {
            KelvraTest::capAddressSpace(64u << 20);
            FrameStreamReader reader(path("cloud.tvks"), system);
            const bool read = reader.readNext();
            const bool told = reader.errorString() == "not enough memory to read the frame set";
            fs::remove_all(dir);
            std::exit(reader.isStreamGood() && !read && told && reader.currentPosition() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(StreamFiles, AnIndexThatDoesNotLineUpIsNotUsedAndWhatIsWrongWithItIsSaid)
{
    std::vector<char> bytes;
    const auto offsets = smallSets(path("sets.tvks"), 10, false, bytes);
    const auto footer = [](const std::vector<uint64_t>& listed) {
        const auto f = detail::indexFooter(listed);
        return std::vector<char>(f.begin(), f.end());
    };
    const auto joined = [](std::vector<char> a, const std::vector<char>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<uint64_t> everyOther, twice = offsets;
    for (std::size_t k = 0; k < offsets.size(); k += 2)
        everyOther.push_back(offsets[k]);
    twice.insert(twice.end(), offsets.begin(), offsets.end());
    const std::vector<std::pair<std::vector<char>, std::string>> cases = {
        {footer(everyOther), "index lists 5 frame sets, the file holds 10"},
        {footer({}), "index is empty"},
        {footer(twice), "index lists 20 frame sets, the file holds 10"},
        {joined(footer(offsets), std::vector<char>(37, 'x')), "37 bytes after the index"},
        {joined(footer(offsets), footer(offsets)), "index written 2 times"},
        {joined(footer(everyOther), std::vector<char>(37, 'x')),
         "index lists 5 frame sets, the file holds 10; 37 bytes after the index"},
    };
    for (const auto& [tail, note] : cases) {
        SCOPED_TRACE(note);
        const auto file = joined(bytes, tail);
        writeFile(path("index.tvks"), file, file.size());
        FrameStreamReader reader(path("index.tvks"), system);
        ASSERT_EQ(reader.size(), 10);
        EXPECT_EQ(reader.damageNotes(), notes({note}));
        const ReadThrough read = readThrough(reader);
        EXPECT_EQ(read.ids, idsBut(10, {}));
        EXPECT_TRUE(read.failed.empty());
    }
    // No set, and after its (right) empty index 152 bytes more.
    std::vector<char> none(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offsets[0]));
    none = joined(joined(none, footer({})), std::vector<char>(152, '\0'));
    writeFile(path("none.tvks"), none, none.size());
    FrameStreamReader empty(path("none.tvks"), system);
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.damageNotes(), notes({"152 bytes after the index"}));
}

TEST_F(StreamFiles, AFrameBeyondTheLimitsInALongSetIsRefusedBeforeItsBuffersAreMade)
{
    if (!KelvraTest::canCapAddressSpace)
        GTEST_SKIP() << "the address space cannot be capped under a sanitizer";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 80 MiB of points after a raw frame of 16384 x 1024 (no samples): read
    // in pieces, the set would ask for more than the memory left.
    sparseSet(path("wide.tvks"), {{{16384, 1024, 0}, {}, {}, {2560, 2048, 2560 * 2048 * 16}}}, true);
    EXPECT_EXIT(
        {
            KelvraTest::capAddressSpace(64u << 20);
            FrameStreamReader reader(path("wide.tvks"), system);
            const bool read = reader.readNext();
            const bool told =
                reader.errorString() == "frame of 16384 x 1024 pixels is too large: more than 8192 per side";
            fs::remove_all(dir);
            std::exit(reader.isStreamGood() && !read && told ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- What a file claims costs no more than the file ---------------------------------

namespace {

// The small header, then `count` sets of four frame heads without payload
// (frames of no pixels, but the raw one of `rawWidth(k)` x 1 for set k), no index.
std::vector<char> headOnlySets(const std::string& file, int count, const std::function<uint32_t(int)>& rawWidth)
{
    {
        FrameStreamWriter writer(file, smallHeader());
    }
    std::vector<char> bytes = readFile(file);
    bytes.resize(bytes.size() - 16); // the empty index
    for (int k = 0; k < count; ++k) {
        detail::Encoder records;
        for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t) {
            const uint32_t width = t == FRAME_RAW_FRAME_UNPROCESSED ? rawWidth(k) : 0;
            records.put<uint8_t>(static_cast<uint8_t>(t));
            records.put<int64_t>(k + 1);
            records.put<int64_t>((k + 1) * 1000);
            records.put<uint32_t>(width);
            records.put<uint32_t>(width > 0 ? 1 : 0);
            records.put<uint32_t>(1);
            records.put<uint32_t>(0);
        }
        detail::Encoder head;
        head.put<uint32_t>(static_cast<uint32_t>(records.bytes.size()));
        head.put<uint32_t>(detail::crc32(records.bytes.data(), records.bytes.size()));
        bytes.insert(bytes.end(), head.bytes.begin(), head.bytes.end());
        bytes.insert(bytes.end(), records.bytes.begin(), records.bytes.end());
    }
    return bytes;
}

std::vector<char> withIndex(std::vector<char> bytes, const std::vector<uint64_t>& offsets)
{
    const auto footer = detail::indexFooter(offsets);
    bytes.insert(bytes.end(), footer.begin(), footer.end());
    return bytes;
}

// The small header, then `count` damaged set heads of 8 bytes, listed by an
// index whose checksum holds.
std::vector<char> headsListed(const std::string& file, int count)
{
    std::vector<char> bytes = headOnlySets(file, 0, nullptr);
    std::vector<uint64_t> offsets;
    for (int k = 0; k < count; ++k) {
        offsets.push_back(bytes.size());
        bytes.insert(bytes.end(), {'\xff', '\xff', '\xff', '\xff', 0, 0, 0, 0});
    }
    return withIndex(bytes, offsets);
}

// `count` sets of the shortest length, each with its length and checksum
// damaged; with the index, whose checksum holds, or without.
std::vector<char> damagedShortSets(const std::string& file, int count, bool listed)
{
    std::vector<char> bytes = headOnlySets(file, count, [](int) { return 0u; });
    constexpr uint64_t setLength = 8 + 4 * 33;
    std::vector<uint64_t> offsets;
    for (uint64_t k = 0, start = bytes.size() - count * setLength; k < static_cast<uint64_t>(count); ++k) {
        offsets.push_back(start + k * setLength);
        putU32(bytes, offsets.back(), 7);
        bytes[offsets.back() + 4] ^= 0x01;
    }
    return listed ? withIndex(bytes, offsets) : bytes;
}

} // namespace

TEST_F(StreamFiles, TheOpenNeverTakesBytesOfAStretchTheDiskFailedToRead)
{
    // The open reads ahead of the heads it looks at, a stretch at a time.
    // Past the header's reach, a failure where it looks (read only in small
    // pieces: the set heads, and the frame heads when there is no index to
    // go by) fails the open with the disk's reason; one where it does not
    // look (a payload) costs nothing.
    namespace disk = KelvraTest::FailingDisk;
    const std::string failed = "cannot read file: " + std::string(std::strerror(EIO));
    std::vector<char> bytes;
    const auto offsets = smallSets(path("many.tvks"), 4000, true, bytes);
    ASSERT_GT(offsets[3000], 1u << 20);
    writeFile(path("no-index.tvks"), bytes, bytes.size() - (8 * 4000 + 16));
    const uint64_t frameHeads = 8, payload = 8 + 33;
    const struct {
        const char* what;
        uint64_t at;
        bool failsWithIndex, failsWithout;
    } cases[] = {
        {"the length of set 3001", offsets[3000] + 1, true, true},
        {"the length of set 3500", offsets[3499] + 2, true, true},
        {"the first frame head of set 3001", offsets[3000] + frameHeads + 1, false, true},
        {"the last frame head of set 3200", offsets[3200] - 33 - 4 * 3 * 16 + 5, false, true},
        {"a payload of set 3001", offsets[3000] + payload + 3, false, false},
    };
    for (const bool withIndex : {true, false})
        for (const auto& c : cases) {
            const std::string file = path(withIndex ? "many.tvks" : "no-index.tvks");
            const bool fails = withIndex ? c.failsWithIndex : c.failsWithout;
            SCOPED_TRACE(testing::Message() << (withIndex ? "with" : "without") << " the index, " << c.what);
            const disk::Watch failing(file, c.at, c.at + 1, EIO);
            ASSERT_TRUE(failing.watching);
            FrameStreamReader reader(file, system);
            EXPECT_EQ(reader.isStreamGood(), !fails);
            EXPECT_EQ(reader.errorString(), fails ? failed : "");
            if (!fails) {
                EXPECT_EQ(reader.size(), 4000);
                EXPECT_TRUE(reader.damageNotes().empty());
            }
        }
}

TEST_F(StreamFiles, WhatDamageCostsIsBoundedByTheFile)
{
    // A sound index of 100000 sets over 8-byte set heads claims more sets
    // than the file has room for: it is not used.
    const std::vector<char> claims = headsListed(path("claims.tvks"), 100000);
    writeFile(path("claims.tvks"), claims, claims.size());
    FrameStreamReader claimed(path("claims.tvks"), system);
    ASSERT_TRUE(claimed.isStreamGood());
    EXPECT_EQ(claimed.size(), 0);
    EXPECT_LE(claimed.damageNotes().size(), 1u);

    // 1000 sets of the shortest length under a sound index, each with its
    // length and checksum damaged: the first ten named, the rest counted;
    // every one says why when read.
    const std::vector<char> bytes = damagedShortSets(path("damaged.tvks"), 1000, true);
    writeFile(path("damaged.tvks"), bytes, bytes.size());
    FrameStreamReader damaged(path("damaged.tvks"), system);
    ASSERT_EQ(damaged.size(), 1000);
    std::vector<std::string> expected;
    for (int k = 0; k < 10; ++k)
        expected.push_back(skippedSetNote(k, 1000, "frame set length mismatch"));
    expected.push_back("\u2026 and 990 more frame sets skipped: frame set length mismatch");
    EXPECT_EQ(damaged.damageNotes(), expected);
    damaged.seekTo(500);
    EXPECT_FALSE(damaged.readNext());
    EXPECT_EQ(damaged.failedReadNote(), "frame set 501 / 1000 skipped: frame set length mismatch");

    // Reasons that differ: the rest counted by the first three, then together,
    // however few they are; read, each set names its own reason.
    const auto tooWide = [](int k) {
        return "frame of " + std::to_string(8193 + k) + " x 1 pixels is too large: more than 8192 per side";
    };
    for (const int count : {15, 14}) {
        SCOPED_TRACE(testing::Message() << count << " sets");
        const std::vector<char> wide = headOnlySets(path("wide.tvks"), count, [](int k) { return 8193u + k; });
        writeFile(path("wide.tvks"), wide, wide.size());
        FrameStreamReader widths(path("wide.tvks"), system);
        ASSERT_EQ(widths.size(), count);
        expected.clear();
        for (int k = 0; k < 10; ++k)
            expected.push_back(skippedSetNote(k, count, tooWide(k)));
        for (int k = 10; k < 13; ++k)
            expected.push_back("\u2026 and 1 more frame set skipped: " + tooWide(k));
        expected.push_back(count == 15 ? "\u2026 and 2 more frame sets skipped for other reasons"
                                       : "\u2026 and 1 more frame set skipped for other reasons");
        EXPECT_EQ(widths.damageNotes(), expected);
        for (const int k : {0, 12, count - 1}) {
            widths.seekTo(k);
            EXPECT_FALSE(widths.readNext());
            EXPECT_EQ(widths.failedReadNote(), skippedSetNote(k, count, tooWide(k)));
        }
    }
}

TEST_F(StreamFiles, AnOpenCostsInStepWithTheFileAsksToGoOnOftenAndEndsSoonAfterItIsToldTo)
{
    namespace disk = KelvraTest::FailingDisk;
    // 12000 sets with their length and checksum damaged, under a sound index
    // (its check gathers the damage) and without one (a scan does); an index
    // of 120000 sets over set heads alone; 3 MB that hold no set before sets,
    // and 5000 sets each after 3 bytes that are not (searched); an index
    // written 2000 times after the sets (each copy looked at).
    constexpr uint64_t setLength = 8 + 4 * 33;
    const std::vector<char> five = headOnlySets(path("five.tvks"), 5, [](int) { return 0u; });
    const auto setsOf = [&](const std::vector<char>& bytes, int count) {
        return std::vector<char>(bytes.end() - static_cast<std::ptrdiff_t>(count * setLength), bytes.end());
    };
    std::vector<char> noise = headOnlySets(path("noise.tvks"), 0, nullptr);
    noise.resize(noise.size() + (3u << 20), '\x5a');
    const std::vector<char> fiveSets = setsOf(five, 5);
    noise.insert(noise.end(), fiveSets.begin(), fiveSets.end());
    std::vector<char> spotted = headOnlySets(path("spotted.tvks"), 0, nullptr);
    const std::vector<char> many = setsOf(headOnlySets(path("many.tvks"), 5000, [](int) { return 0u; }), 5000);
    for (int k = 0; k < 5000; ++k) {
        spotted.insert(spotted.end(), 3, '\x5a');
        const auto set = many.begin() + static_cast<std::ptrdiff_t>(k * setLength);
        spotted.insert(spotted.end(), set, set + static_cast<std::ptrdiff_t>(setLength));
    }
    std::vector<uint64_t> offsets;
    for (uint64_t k = 0; k < 5; ++k)
        offsets.push_back(five.size() - (5 - k) * setLength);
    std::vector<char> copies = five;
    const auto footer = detail::indexFooter(offsets);
    for (int k = 0; k < 2000; ++k)
        copies.insert(copies.end(), footer.begin(), footer.end());
    const std::vector<std::pair<std::string, std::vector<char>>> files = {
        {"indexed", damagedShortSets(path("open.tvks"), 12000, true)},
        {"scanned", damagedShortSets(path("open.tvks"), 12000, false)},
        {"claims", headsListed(path("open.tvks"), 120000)},
        {"searched", noise},
        {"spotted", spotted},
        {"copies", copies}};
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        writeFile(path("open.tvks"), bytes, bytes.size());
        // A few times the file's bytes read at most, and told at least every
        // so many reads.
        std::vector<uint64_t> told;
        {
            const disk::Watch counting(path("open.tvks"));
            FrameStreamReader reader(path("open.tvks"), system, [&](uint64_t, uint64_t) {
                told.push_back(disk::reads());
                return true;
            });
            ASSERT_TRUE(reader.isStreamGood());
            EXPECT_LE(disk::bytesRead(), 16 * bytes.size());
            // Not a read for each look at a few bytes: one for each 16 KiB or so.
            EXPECT_LE(disk::reads(), bytes.size() / 16384 + 32);
            told.push_back(disk::reads());
        }
        ASSERT_GE(told.size(), 2u);
        for (std::size_t i = 0; i < told.size(); ++i)
            EXPECT_LE(told[i] - (i > 0 ? told[i - 1] : 0), 100000u) << "before call " << i + 1;
        // Given up at each call: a few reads more at most.
        for (std::size_t call = 1; call < told.size(); ++call) {
            const disk::Watch counting(path("open.tvks"));
            std::size_t calls = 0;
            uint64_t atCancel = 0;
            FrameStreamReader reader(path("open.tvks"), system, [&](uint64_t, uint64_t) {
                atCancel = disk::reads();
                return ++calls < call;
            });
            EXPECT_EQ(reader.errorString(), "opening cancelled") << "at call " << call;
            EXPECT_LE(disk::reads() - atCancel, 16u) << "at call " << call;
        }
    }
}
