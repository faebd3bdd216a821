#pragma once
// Shared set-up of the recorded-stream tests: a folder per test, small
// headers and sets, and reading a recording through.

#include "TavikTestUtil.h"
#include "Tavik/StreamGenerator.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <unistd.h>

namespace TavikTest {

using namespace Tavik;
namespace fs = std::filesystem;
namespace gen = Tavik::StreamGenerator;

// A fresh directory per test, removed afterwards.
class StreamFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("tavik-") + info->name() + "-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    fs::path dir;
    CameraSystem system;
};

inline std::vector<char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::vector<char>& bytes, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(size));
}

// Reads from the start until readNext fails; the ids read. Never reads more
// than size() sets.
inline std::vector<int64_t> readAll(FrameStreamReader& reader)
{
    std::vector<int64_t> ids;
    while (reader.readNext()) {
        EXPECT_LE(static_cast<int>(ids.size()), reader.size());
        const FrameSet set = reader.frames();
        for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
            EXPECT_TRUE(set[t] && set[t]->type == t);
        ids.push_back(set[0]->id);
        if (static_cast<int>(ids.size()) > reader.size())
            break;
    }
    return ids;
}

inline void expectSameFrame(const Frame& a, const Frame& b)
{
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.timestamp, b.timestamp);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.subFrameCount, b.subFrameCount);
    EXPECT_EQ(a.rawSamples, b.rawSamples);
    EXPECT_EQ(a.phase, b.phase);
    EXPECT_EQ(a.amplitude, b.amplitude);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.depth, b.depth);
    ASSERT_EQ(a.points.size(), b.points.size());
    for (std::size_t i = 0; i < a.points.size(); ++i) {
        EXPECT_EQ(a.points[i].x, b.points[i].x);
        EXPECT_EQ(a.points[i].z, b.points[i].z);
        EXPECT_EQ(a.points[i].i, b.points[i].i);
    }
}

inline gen::Spec tiny(int sets, int width, int height)
{
    gen::Spec spec;
    spec.sets = sets;
    spec.width = width;
    spec.height = height;
    return spec;
}

inline StreamHeader smallHeader()
{
    StreamHeader h;
    h.cameraType = "Quenta14Camera";
    h.chipset = "sim.common";
    h.width = 6;
    h.height = 4;
    h.streamParams = {{"depthScalingFactor", 0.001}, {"amplitudeScalingFactor", 1.0}};
    h.calib = std::array<float, 4>{3.75f, 3.75f, 3.f, 2.f};
    return h;
}

// Writes the sets; where they lie in the file.
inline std::vector<uint64_t> writeSets(const std::string& file, const std::vector<FrameSet>& sets)
{
    FrameStreamWriter writer(file, smallHeader());
    for (const FrameSet& set : sets)
        EXPECT_TRUE(writer.write(set));
    return writer.setOffsets();
}

// Sets of 320x240, long enough to be read on two threads, ids from 1.
inline std::vector<FrameSet> longSets(int count)
{
    std::vector<FrameSet> sets;
    for (int64_t id = 1; id <= count; ++id)
        sets.push_back(gen::makeFrameSet(320, 240, id, id * 1000));
    return sets;
}

// Reads every position in turn, going on past the sets that fail: the ids
// read, and why each failed set failed, by position.
struct ReadThrough {
    std::vector<int64_t> ids;
    std::map<int, std::string> failed;
};

inline ReadThrough readThrough(FrameStreamReader& reader)
{
    ReadThrough r;
    reader.seekTo(0);
    for (int k = 0; k < reader.size(); ++k) {
        EXPECT_EQ(reader.currentPosition(), k);
        if (reader.readNext())
            r.ids.push_back(reader.frames()[0]->id);
        else
            r.failed[k] = reader.errorString();
    }
    EXPECT_FALSE(reader.readNext());
    EXPECT_EQ(reader.errorString(), "end of stream");
    return r;
}

// Ids 1 .. count but those given.
inline std::vector<int64_t> idsBut(int count, std::set<int64_t> missing)
{
    std::vector<int64_t> ids;
    for (int64_t id = 1; id <= count; ++id)
        if (!missing.count(id))
            ids.push_back(id);
    return ids;
}

inline uint32_t getU32(const std::vector<char>& bytes, uint64_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<uint64_t>(i)]);
    return value;
}

inline void putU32(std::vector<char>& bytes, uint64_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<uint64_t>(i)] = static_cast<char>(value >> (8 * i));
}

// `count` small sets with ids from 1, with or without the index; where the
// sets lie, and the file's bytes.
inline std::vector<uint64_t> smallSets(const std::string& file, int count, bool withIndex, std::vector<char>& bytes)
{
    std::vector<FrameSet> sets;
    for (int64_t id = 1; id <= count; ++id)
        sets.push_back(gen::makeFrameSet(4, 3, id, id * 1000));
    const auto offsets = writeSets(file, sets);
    bytes = readFile(file);
    if (!withIndex)
        bytes.resize(bytes.size() - (8 * static_cast<std::size_t>(count) + 16));
    return offsets;
}

inline std::vector<std::string> notes(std::initializer_list<std::string> lines)
{
    return lines;
}

} // namespace TavikTest
