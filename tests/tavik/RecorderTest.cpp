// Recording from a camera, and the sample recording the build makes.

#include "StreamTestUtil.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace TavikTest;

TEST_F(StreamFiles, RecordsFromACamera)
{
    TavikTest::Rig rig;
    // With the id drop period at 2, the five recorded sets carry ids 1, 2, 4, 5, 7, which are
    // checked below, so the gaps are written as they come.
    rig.system.simulation().setIdDropPeriod(rig.camera, 2);
    rig.system.simulation().setCameraProfile(rig.camera, 3);
    std::string error;
    // The count is the number of sets to record, and on failure error receives the reason.
    ASSERT_TRUE(recordFromCamera(rig.camera, path("cam.tvks"), 5, &error)) << error;
    EXPECT_FALSE(rig.camera->isRunning()); // started and stopped by the call

    // This reader uses the fixture's system, not the rig's, so the file alone must carry the
    // header and the stream parameters.
    FrameStreamReader reader(path("cam.tvks"), system);
    ASSERT_EQ(reader.size(), 5);
    EXPECT_EQ(reader.header().width, 160);
    EXPECT_EQ(reader.header().height, 120);
    EXPECT_EQ((*reader.header().calib)[0], 100.f);
    EXPECT_EQ(reader.getStreamParamf("depthScalingFactor").value,
              rig.camera->getStreamParamf("depthScalingFactor").value);
    EXPECT_EQ(readAll(reader), (std::vector<int64_t>{1, 2, 4, 5, 7}));

    // The capture thread path, at a quick rate.
    TavikTest::Rig live(TavikTest::CameraB, false);
    // At 300 frames a second the three sets arrive quickly.
    live.system.simulation().setFrameRate(live.camera, 300);
    ASSERT_TRUE(recordFromCamera(live.camera, path("live.tvks"), 3, &error)) << error;
    FrameStreamReader liveReader(path("live.tvks"), system);
    EXPECT_EQ(liveReader.header().chipset, "meridian.tk");
    EXPECT_EQ(readAll(liveReader).size(), 3u);

    live.system.disconnect(live.camera);
    // Once the camera is disconnected, recording fails instead of producing a file.
    EXPECT_FALSE(recordFromCamera(live.camera, path("gone.tvks"), 3, &error));
}

TEST_F(StreamFiles, ARecordingThatCannotBeWrittenSaysWhy)
{
    TavikTest::Rig rig;
    std::string error;
    // /dev/full opens but every write fails with ENOSPC, so the error names the write, and the
    // camera must still end up stopped.
    EXPECT_FALSE(recordFromCamera(rig.camera, "/dev/full", 5, &error));
    EXPECT_EQ(error, std::string("write failed: ") + std::strerror(ENOSPC));
    EXPECT_FALSE(rig.camera->isRunning());
    // A missing folder fails at the open with ENOENT, and the message names the path.
    EXPECT_FALSE(recordFromCamera(rig.camera, path("none/cam.tvks"), 5, &error));
    EXPECT_EQ(error, "cannot write " + path("none/cam.tvks") + ": " + std::strerror(ENOENT));
}

TEST(SampleRecording, IsBuiltAndPlayable)
{
    CameraSystem system;
    FrameStreamReader reader(KELVRA_SAMPLE_RECORDING, system);
    ASSERT_TRUE(reader.isStreamGood()) << reader.errorString();
    EXPECT_GT(reader.size(), 0);
    EXPECT_EQ(reader.header().width, 320);
    EXPECT_EQ(reader.header().height, 240);
    // Reading the last set checks the whole recording, not just its header.
    ASSERT_TRUE(reader.seekTo(reader.size() - 1));
    ASSERT_TRUE(reader.readNext());
    EXPECT_EQ(reader.frames()[FRAME_DEPTH_FRAME]->depth.size(), 320u * 240u);
    FrameStreamReader crafted(std::string(KELVRA_CRAFTED_STREAM_DIR) + "/id-gap.tvks", system);
    EXPECT_EQ(crafted.size(), 5);
}
