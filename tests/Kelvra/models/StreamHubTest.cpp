// The stream controller: sources, selection, relays, fan-out, camera connection.

#include "StreamTestSupport.h"

#include "platform/log/Logger.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

using namespace Kelvra;
using namespace StreamTest;

namespace {

// Each test gets its own temporary folder for recordings and its own simulated camera. The hubs
// take `sim.system` and `sim.camera` from it, so no state carries over from one test to the next.
class StreamHubTest : public ::testing::Test {
protected:
    // A recording file of `sets` sets, 100 ms apart, under a name of its own.
    QString recording(const char* name, int sets = 20)
    {
        const QString p = dir.filePath(name);
        // This uses EXPECT rather than ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value. A failed write still fails the test, but the path is returned
        // anyway.
        EXPECT_TRUE(writeRecording(p.toStdString(), evenSets(sets, 100000)));
        return p;
    }
    QTemporaryDir dir;
    SimCamera sim;
};

// This is the exact stdout line the hub prints when it refuses a selection. `last` is the highest
// valid index: 2 for a list of three sources, and -1 for an empty hub. For example, invalidLine(3,
// 2) expects "('StreamHub: Invalid source ID = ', 3, ', Valid = [0, ', 2)\n".
QString invalidLine(int pos, int last)
{
    return QString("('StreamHub: Invalid source ID = ', %1, ', Valid = [0, ', %2)\n").arg(pos).arg(last);
}

} // namespace

// Without a camera the hub has no sources, and every control call returns false. With a camera it
// lists one live source at index 0, selects it and does not start it. setCameraSystem only accepts
// a non-null system when none is set yet, and after that it keeps the first one.
TEST_F(StreamHubTest, ConstructionWithAndWithoutACamera)
{
    StreamHub empty(&sim.system);
    EXPECT_TRUE(empty.getSources().empty());
    EXPECT_FALSE(empty.getCurrentSource());
    // The `||` chain short-circuits, so this passes only when all five calls return false.
    EXPECT_FALSE(empty.start() || empty.pause() || empty.stop() || empty.isRunning() || empty.isPaused());
    {
        CoutCapture out;
        // With no sources the valid range is printed as ending at -1.
        EXPECT_FALSE(empty.setCurrentSource(0));
        EXPECT_EQ(out.text(), invalidLine(0, -1).toStdString());
    }

    StreamHub hub(&sim.system, sim.camera);
    ASSERT_EQ(hub.getSources().size(), 1u);
    EXPECT_EQ(hub.getCurrentSource(), hub.getSources()[0]);
    EXPECT_TRUE(hub.getCurrentSource()->isLiveStream());
    EXPECT_EQ(hub.getDepthCameraSourceIndex(), 0);
    EXPECT_FALSE(hub.isRunning());
    EXPECT_EQ(hub.getDepthCamera(), sim.camera);
    EXPECT_EQ(hub.getCameraSystem(), &sim.system);
    // The hub already has a system, so a null one is refused and the current one stays.
    EXPECT_FALSE(hub.setCameraSystem(nullptr));
    Tavik::CameraSystem other;
    StreamHub late(nullptr);
    EXPECT_TRUE(late.setCameraSystem(&other));
    // A second system is refused once one has been set, even though `late` started with none.
    EXPECT_FALSE(late.setCameraSystem(&sim.system));
    EXPECT_EQ(late.getCameraSystem(), &other);
}

// addOpenedFileSource lists a file through a reader the caller already opened. An unplayable file
// returns -1, fills `why`, and leaves the list and its signal untouched. A playable one is
// appended after the live source at index 0 and returns that index, 1.
TEST_F(StreamHubTest, AFileOpenedAlreadyIsListedOnlyWhenItCanBePlayed)
{
    StreamHub hub(&sim.system, sim.camera);
    QSignalSpy listChanged(&hub, &StreamHub::sourceListChanged);
    const QString missing = dir.filePath("missing.tvk");
    QString why;
    EXPECT_EQ(hub.addOpenedFileSource(
                  missing, std::make_shared<Tavik::FrameStreamReader>(missing.toStdString(), sim.system), &why),
              -1);
    EXPECT_EQ(why, "file not found");
    EXPECT_EQ(hub.getSources().size(), 1u);
    EXPECT_EQ(listChanged.count(), 0);

    const QString a = recording("a.tvk", 5);
    auto reader = std::make_shared<Tavik::FrameStreamReader>(a.toStdString(), sim.system);
    // Seeking away from the start makes the handed-in reader recognisable by its position once it
    // is listed.
    reader->seekTo(3);
    EXPECT_EQ(hub.addOpenedFileSource(a, reader, &why), 1);
    EXPECT_TRUE(why.isEmpty());
    EXPECT_EQ(hub.getSources()[1]->currentPosition(), 3); // that reader, not one opened again
    EXPECT_EQ(listChanged.count(), 1);
}

// Handing in a reader for a path that is already listed replaces the source in that same row and
// returns that row. Whether the old source was current and running decides what else happens. An
// unplayable reader changes nothing.
TEST_F(StreamHubTest, AFileOpenedAnewTakesItsListedSourcesPlace)
{
    StreamHub hub(&sim.system, sim.camera);
    const QString a = recording("a.tvk", 5);
    const QString b = recording("b.tvk", 5);
    ASSERT_EQ(hub.addFileStreamSource(a), 1);
    ASSERT_EQ(hub.addFileStreamSource(b), 2);
    ASSERT_TRUE(hub.start());
    const auto live = hub.getCurrentSource();
    QSignalSpy listChanged(&hub, &StreamHub::sourceListChanged);
    QSignalSpy selected(&hub, &StreamHub::sourceSelected);
    // Each replacement reader is seeked to its own position, so the test can tell which reader a
    // row now holds.
    const auto opened = [&](const QString& file, int at) {
        auto reader = std::make_shared<Tavik::FrameStreamReader>(file.toStdString(), sim.system);
        reader->seekTo(at);
        return reader;
    };

    // Not current: replaced in its row, the current source untouched.
    const auto oldA = hub.getSources()[1];
    // `why` is preset to a non-empty value, so the empty check below proves that success clears
    // it.
    QString why = "stale";
    EXPECT_EQ(hub.addOpenedFileSource(a, opened(a, 3), &why), 1);
    EXPECT_TRUE(why.isEmpty());
    ASSERT_EQ(hub.getSources().size(), 3u);
    EXPECT_NE(hub.getSources()[1], oldA);
    EXPECT_EQ(hub.getSources()[1]->currentPosition(), 3); // the reader handed in
    EXPECT_EQ(hub.getCurrentSource(), live);
    EXPECT_TRUE(live->isRunning());
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_TRUE(selected.isEmpty());

    // Current and playing: the old one stops, the new one is current in its place.
    ASSERT_TRUE(hub.setCurrentSource(2));
    const auto oldB = hub.getCurrentSource();
    ASSERT_TRUE(hub.start());
    // No `why` pointer is passed here, which shows that the reason argument is optional.
    EXPECT_EQ(hub.addOpenedFileSource(b, opened(b, 2)), 2);
    EXPECT_FALSE(oldB->isRunning());
    EXPECT_EQ(hub.getCurrentSource(), hub.getSources()[2]);
    EXPECT_NE(hub.getCurrentSource(), oldB);
    EXPECT_EQ(hub.getCurrentSourceIndex(), 2);
    EXPECT_EQ(hub.getSources()[2]->currentPosition(), 2);
    // The count is one sourceListChanged per successful replacement; the refused one below adds
    // none.
    EXPECT_EQ(listChanged.count(), 2);

    // One that cannot be played leaves the listed source where it is.
    const auto kept = hub.getSources()[2];
    // Deleting the file makes the new reader unplayable, so the existing row must survive.
    ASSERT_TRUE(QFile::remove(b));
    EXPECT_EQ(hub.addOpenedFileSource(b, opened(b, 0), &why), -1);
    EXPECT_EQ(why, "file not found");
    EXPECT_EQ(hub.getSources()[2], kept);
    EXPECT_EQ(listChanged.count(), 2);
}

// The list has three entries, so the valid indices are 0 to 2. Both 3 and -1 are refused by both
// selection methods, and each refusal prints its own line. The running live source stays current
// and keeps running.
TEST_F(StreamHubTest, SelectionRefusesPositionsOutsideTheList)
{
    StreamHub hub(&sim.system, sim.camera);
    hub.addFileStreamSource(recording("a.tvk"));
    hub.addFileStreamSource(recording("b.tvk"));
    ASSERT_TRUE(hub.start());
    for (int pos : {3, -1}) {
        CoutCapture out;
        EXPECT_FALSE(hub.setCurrentSource(pos));
        EXPECT_FALSE(hub.setCurrentSource1(pos));
        EXPECT_EQ(out.text(), (invalidLine(pos, 2) + invalidLine(pos, 2)).toStdString());
    }
    EXPECT_EQ(hub.getCurrentSource(), hub.getSources()[0]);
    EXPECT_TRUE(hub.isRunning());
}

// Files are deduplicated by name: adding the same path again returns its existing row and emits
// nothing. A missing file or a folder is still listed, and its reason is reported through `why`.
// After a, missing and the folder, indices run 0 to 3, so removing -1 or 4 is refused without a
// signal.
TEST_F(StreamHubTest, FileSourcesAreListedOncePerName)
{
    StreamHub hub(&sim.system, sim.camera);
    QSignalSpy listChanged(&hub, &StreamHub::sourceListChanged);
    const QString a = recording("a.tvk");
    EXPECT_EQ(hub.addFileStreamSource(a), 1);
    EXPECT_EQ(hub.addFileStreamSource(a), 1);
    EXPECT_EQ(hub.addFileStreamSource(dir.filePath("missing.tvk")), 2); // listed all the same
    EXPECT_EQ(listChanged.count(), 2);
    // The caller may learn why a file cannot be played, also when it is listed.
    QString why = "stale";
    EXPECT_EQ(hub.addFileStreamSource(dir.filePath("missing.tvk"), &why), 2);
    EXPECT_EQ(why, "file not found");
    EXPECT_EQ(hub.addFileStreamSource(a, &why), 1);
    EXPECT_TRUE(why.isEmpty());
    // A folder is listed like a missing file, at the next row 3, with its own reason.
    EXPECT_EQ(hub.addFileStreamSource(dir.path(), &why), 3);
    EXPECT_EQ(why, "a folder, not a file");
    EXPECT_EQ(listChanged.count(), 3);
    EXPECT_EQ(hub.getCurrentSource(), hub.getSources()[0]);
    EXPECT_FALSE(hub.removeStreamSource(-1));
    EXPECT_FALSE(hub.removeStreamSource(4));
    EXPECT_EQ(listChanged.count(), 3);
}

// The hub relays each source's signals once, however many times that source is selected. A source
// that is no longer current still relays its own start. setCurrentSource1, unlike
// setCurrentSource, drops the relays of the source it leaves.
TEST_F(StreamHubTest, EachSourceRelaysOnceHoweverOftenSelected)
{
    StreamHub hub(&sim.system);
    const int a = hub.addFileStreamSource(recording("a.tvk"));
    const int b = hub.addFileStreamSource(recording("b.tvk"));
    QSignalSpy beforestart(&hub, &StreamHub::beforestart);
    QSignalSpy started(&hub, &StreamHub::started);
    QSignalSpy selected(&hub, &StreamHub::sourceSelected);
    // Without a camera, a is 0 and b is 1. Three selections give three sourceSelected signals, and
    // the last one carries a.
    ASSERT_TRUE(hub.setCurrentSource(a) && hub.setCurrentSource(b) && hub.setCurrentSource(a));
    EXPECT_EQ(selected.count(), 3);
    EXPECT_EQ(selected.last().at(0).toInt(), a);
    ASSERT_TRUE(hub.start());
    EXPECT_EQ(beforestart.count(), 1); // A, selected twice, relays once
    ASSERT_TRUE(hub.getSources()[b]->start()); // B, no longer current, still relays
    EXPECT_EQ(beforestart.count(), 2);
    hub.getSources()[b]->stop();

    // The loop ends with i = 199, which is odd, so a is current when start runs.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(hub.setCurrentSource(i % 2 ? a : b));
    beforestart.clear();
    started.clear();
    ASSERT_TRUE(hub.start());
    EXPECT_EQ(started.count(), 1); // emitted by the thread that starts
    EXPECT_EQ(beforestart.count(), 1);
    // Selecting the source that is already current stops it instead of leaving it running.
    ASSERT_TRUE(hub.setCurrentSource(a)); // re-selecting the current source stops it
    EXPECT_FALSE(hub.getSources()[a]->isRunning());

    ASSERT_TRUE(hub.setCurrentSource1(b));
    ASSERT_TRUE(hub.setCurrentSource1(a)); // drops B's relays
    beforestart.clear();
    // Starting B emits nothing from the hub now, because leaving B through setCurrentSource1 cut
    // its relays.
    hub.getSources()[b]->start();
    EXPECT_EQ(beforestart.count(), 0);
}

// Callbacks are kept per frame type in registration order, and the same callback may appear more
// than once. Each recorded call reads as name, type, then c or - for whether a camera was passed,
// then the frame id. "f:2c5" is the expectation for the depth-frame call with sim.camera and frame
// id 5.
TEST_F(StreamHubTest, CallbacksPerTypeInRegistrationOrder)
{
    StreamHub hub(&sim.system, sim.camera);
    std::vector<std::string> calls;
    auto named = [&calls](std::string name) {
        return FrameCallback(
            [&calls, name](const Tavik::DepthCameraPtr& c, const Tavik::FramePtr& f, Tavik::FrameType t) {
                // A null frame would be recorded with id -1.
                calls.push_back(name + ":" + std::to_string(t) + (c ? "c" : "-") + std::to_string(f ? f->id : -1));
            });
    };
    FrameCallback f = named("f"), g = named("g"), p = named("p");
    EXPECT_TRUE(hub.registerCallback(Tavik::FRAME_DEPTH_FRAME, f));
    EXPECT_TRUE(hub.registerCallback(Tavik::FRAME_DEPTH_FRAME, g));
    EXPECT_TRUE(hub.registerCallback(Tavik::FRAME_DEPTH_FRAME, f));
    EXPECT_TRUE(hub.registerCallback(Tavik::FRAME_XYZI_POINT_CLOUD_FRAME, p));
    // -1 and FRAME_TYPE_COUNT lie just outside the valid type range. Registering, clearing and
    // delivering all ignore them, so `calls` stays empty for them.
    for (int bad : {-1, Tavik::FRAME_TYPE_COUNT}) {
        EXPECT_FALSE(hub.registerCallback(bad, f));
        EXPECT_FALSE(hub.clearCallback(bad, f));
        hub.callbackInternal(nullptr, makeFrame(0, 5, 1), bad);
    }
    hub.callbackInternal(sim.camera, makeFrame(Tavik::FRAME_DEPTH_FRAME, 5, 1), Tavik::FRAME_DEPTH_FRAME);
    // No callback is registered for this type, so this delivery adds nothing.
    hub.callbackInternal(sim.camera, makeFrame(Tavik::FRAME_RAW_FRAME_PROCESSED, 5, 1),
                         Tavik::FRAME_RAW_FRAME_PROCESSED);
    EXPECT_EQ(calls, (std::vector<std::string>{"f:2c5", "g:2c5", "f:2c5"}));

    // Clearing removes the first of f's two entries, which leaves g followed by the second f.
    EXPECT_TRUE(hub.clearCallback(Tavik::FRAME_DEPTH_FRAME, f));
    calls.clear();
    hub.callbackInternal(nullptr, makeFrame(2, 6, 1), Tavik::FRAME_DEPTH_FRAME);
    EXPECT_EQ(calls, (std::vector<std::string>{"g:2-6", "f:2-6"}));
    // The second clear removes the last f, so a third clear finds none. p was only ever registered
    // for point clouds, so clearing it from depth frames fails.
    EXPECT_TRUE(hub.clearCallback(Tavik::FRAME_DEPTH_FRAME, f));
    EXPECT_FALSE(hub.clearCallback(Tavik::FRAME_DEPTH_FRAME, f));
    EXPECT_FALSE(hub.clearCallback(Tavik::FRAME_DEPTH_FRAME, p));

    // Live frames of all four types pass through the current source.
    calls.clear();
    ASSERT_TRUE(hub.start());
    sim.deliver(1);
    // Only g (depth) and p (point cloud) are registered, so one delivered set gives exactly two
    // calls.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].substr(0, 4), "g:2c");
    EXPECT_EQ(calls[1].substr(0, 4), "p:3c");
}

// During the first delivery, editor removes itself and registers 50 counters. None of those
// counters runs in that same walk; they all run in the second delivery, so seen ends at 50 and not
// 100. The walk therefore goes over the list as it stood when it began.
TEST_F(StreamHubTest, CallbacksMayChangeTheListsFromInsideTheWalk)
{
    StreamHub hub(&sim.system);
    int seen = 0;
    FrameCallback counter = [&seen](const Tavik::DepthCameraPtr&, const Tavik::FramePtr&, Tavik::FrameType) { ++seen; };
    FrameCallback editor;
    editor = [&](const Tavik::DepthCameraPtr&, const Tavik::FramePtr&, Tavik::FrameType t) {
        hub.clearCallback(t, editor);
        for (int i = 0; i < 50; ++i)
            hub.registerCallback(t, counter);
    };
    hub.registerCallback(0, editor);
    hub.callbackInternal(nullptr, makeFrame(0, 1, 1), 0);
    hub.callbackInternal(nullptr, makeFrame(0, 2, 1), 0);
    EXPECT_EQ(seen, 50);
}

// The list starts as a (0), live (1) and c (2). Removing a shifts both remembered indices down by
// one, live to 0 and current to 1. Setting a new camera then updates the existing live row instead
// of adding one. It re-emits sourceSelected for the current file at 1, which keeps playing.
TEST_F(StreamHubTest, RemovalKeepsBothPositionsTrue)
{
    StreamHub hub(&sim.system);
    const int a = hub.addFileStreamSource(recording("a.tvk"));
    hub.setDepthCamera(sim.camera); // live source at 1, current
    const int c = hub.addFileStreamSource(recording("c.tvk"));
    ASSERT_EQ(hub.getDepthCameraSourceIndex(), 1);
    ASSERT_TRUE(hub.setCurrentSource(c));
    ASSERT_TRUE(hub.start());

    ASSERT_TRUE(hub.removeStreamSource(a));
    EXPECT_EQ(hub.getDepthCameraSourceIndex(), 0);
    EXPECT_EQ(hub.getCurrentSourceIndex(), 1);
    QSignalSpy selected(&hub, &StreamHub::sourceSelected);
    SimCamera second;
    hub.setDepthCamera(second.camera); // reaches the live source, not the file
    ASSERT_EQ(hub.getSources().size(), 2u);
    EXPECT_EQ(selected.takeFirst().at(0).toInt(), 1);
    EXPECT_TRUE(hub.isRunning());
    auto live = std::dynamic_pointer_cast<DepthCameraStreamSource>(hub.getSources()[0]);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->getDepthCamera(), second.camera);

    // The current source, once removed, stays current and can be stopped.
    const auto current = hub.getCurrentSource();
    // Index 1 is the current file. It is dropped from the list, but the hub still holds it,
    // reports its index as -1, and can still stop it.
    ASSERT_TRUE(hub.removeStreamSource(1));
    EXPECT_EQ(hub.getCurrentSource(), current);
    EXPECT_EQ(hub.getCurrentSourceIndex(), -1);
    EXPECT_TRUE(hub.stop());
    EXPECT_FALSE(current->isRunning());
}

// Removing the live row forgets the camera and emits the signals in this order. The file shifts
// from index 1 to 0 and stays current. The camera itself stays connected.
TEST_F(StreamHubTest, RemovingTheLiveSourceDropsTheCamera)
{
    StreamHub hub(&sim.system, sim.camera);
    hub.addFileStreamSource(recording("a.tvk"));
    hub.setCurrentSource(1);
    SignalLog log(&hub);
    ASSERT_TRUE(hub.removeStreamSource(0));
    EXPECT_EQ(log.joined(), "sourceListChanged onDepthCameraSet sourceListChanged");
    EXPECT_FALSE(hub.getDepthCamera());
    EXPECT_EQ(hub.getDepthCameraSourceIndex(), -1);
    EXPECT_EQ(hub.getCurrentSourceIndex(), 0);
    ASSERT_EQ(hub.getSources().size(), 1u);
    EXPECT_TRUE(sim.camera->isConnected()); // only forgotten
}

// Setting a camera while the live source runs stops it, rebinds it and starts it again, in the
// order of signals checked below. Callbacks registered before the switch receive frames from the
// new camera.
TEST_F(StreamHubTest, SetDepthCameraRestartsARunningLiveSource)
{
    StreamHub hub(&sim.system, sim.camera);
    FrameLog frames;
    hub.registerCallback(Tavik::FRAME_DEPTH_FRAME, frames.callback());
    ASSERT_TRUE(hub.start());
    SignalLog log(&hub);
    SimCamera second;
    hub.setDepthCamera(second.camera);
    EXPECT_EQ(log.joined(), "onDepthCameraSet stopped beforestart started sourceSelected(0)");
    EXPECT_TRUE(second.camera->isRunning());
    EXPECT_FALSE(sim.camera->isRunning());
    second.deliver(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames.entries()[0].camera, second.camera.get());
}

// When a file is current and playing, a new camera changes only the live row. The file keeps
// running and stays selected, and sourceSelected is emitted once with the file's index.
TEST_F(StreamHubTest, SetDepthCameraLeavesAPlayingFileAlone)
{
    StreamHub hub(&sim.system, sim.camera);
    const int f = hub.addFileStreamSource(recording("a.tvk"));
    hub.setCurrentSource(f);
    ASSERT_TRUE(hub.start());
    QSignalSpy selected(&hub, &StreamHub::sourceSelected);
    SimCamera second;
    hub.setDepthCamera(second.camera);
    EXPECT_TRUE(hub.isRunning());
    EXPECT_EQ(hub.getCurrentSourceIndex(), f);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0].at(0).toInt(), f);
}

// On a hub with no camera, the first camera creates the live source at 0 and selects it.
// sourceSelected(0) is emitted twice, and nothing is started.
TEST_F(StreamHubTest, FirstCameraCreatesTheLiveSource)
{
    StreamHub hub(&sim.system);
    SignalLog log(&hub);
    hub.setDepthCamera(sim.camera);
    EXPECT_EQ(log.joined(), "onDepthCameraSet sourceListChanged sourceSelected(0) sourceSelected(0)");
    EXPECT_TRUE(hub.getCurrentSource()->isLiveStream());
    EXPECT_FALSE(hub.isRunning());
}

TEST_F(StreamHubTest, DisconnectDepthCamera)
{
    std::vector<std::pair<int, QString>> logged;
    QObject receiver;
    // `receiver` is the connection's context object, so the lambda that writes into `logged` is
    // disconnected when the test ends. `logged` collects entries across all three blocks.
    QObject::connect(LoggerCore::instance(), &LoggerCore::messageWritten, &receiver,
                     [&](Tavik::LogLevel level, QString text) { logged.emplace_back(level, text); });
    // The banner is the method name followed by 47 '>' characters.
    const std::string banner = "disconnectDepthCamera" + std::string(47, '>') + "\n";
    {
        StreamHub hub(&sim.system, sim.camera);
        SignalLog log(&hub);
        // Passing true removes and stops the live source without disconnecting the camera and
        // without logging anything.
        hub.disconnectDepthCamera(true);
        EXPECT_EQ(log.joined(), "stopped sourceListChanged onDepthCameraSet");
        EXPECT_TRUE(hub.getSources().empty());
        EXPECT_FALSE(hub.getCurrentSource() || hub.getDepthCamera());
        EXPECT_TRUE(logged.empty());
        EXPECT_TRUE(sim.camera->isConnected());
        CoutCapture out;
        // A second call finds no camera and only prints the banner and the refusal.
        hub.disconnectDepthCamera();
        EXPECT_EQ(out.text(), banner + "depthCamera is not valid , can't perform disconnectDepthCamera\n");
    }
    {
        StreamHub hub(&sim.system, sim.camera);
        const int f = hub.addFileStreamSource(recording("a.tvk"));
        hub.setCurrentSource(f);
        ASSERT_TRUE(hub.start());
        SignalLog log(&hub);
        // With a file playing, the default call removes the live row, really disconnects the
        // camera and logs at info level. The file moves to index 0 and stays current.
        hub.disconnectDepthCamera();
        EXPECT_TRUE(hub.isRunning()); // the recording plays on
        EXPECT_EQ(log.joined(), "sourceListChanged onDepthCameraSet");
        EXPECT_EQ(hub.getCurrentSource(), hub.getSources().at(0));
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], std::make_pair(int(Tavik::LOG_INFO), QString("succeed  to disconnect depth camera")));
        EXPECT_FALSE(sim.camera->isConnected());
    }
    // The test's two logged entries so far are the info above and this error.
    SimCamera failing(2); // its disconnect fails
    StreamHub hub(&failing.system, failing.camera);
    hub.disconnectDepthCamera();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1], std::make_pair(int(Tavik::LOG_ERROR), QString("Failed to disconnect depth camera")));
}

// Resetting while a file plays pauses and stops playback and forgets the camera, which is
// disconnected. The list still has two entries but no live index. A new camera then gets a new row
// at index 2 instead of reusing the old one.
TEST_F(StreamHubTest, ResetDepthCameraWithAFileCurrent)
{
    StreamHub hub(&sim.system, sim.camera);
    const int f = hub.addFileStreamSource(recording("a.tvk"));
    hub.setCurrentSource(f);
    ASSERT_TRUE(hub.start());
    SignalLog log(&hub);
    CoutCapture out;
    hub.resetDepthCamera();
    EXPECT_FALSE(hub.isRunning());
    EXPECT_EQ(hub.getSources().size(), 2u);
    EXPECT_EQ(hub.getDepthCameraSourceIndex(), -1);
    EXPECT_FALSE(hub.getDepthCamera());
    EXPECT_FALSE(sim.camera->isConnected());
    EXPECT_NE(out.text().find("idx0\n"), std::string::npos);
    EXPECT_NE(out.text().find("reset finished\n"), std::string::npos);
    EXPECT_EQ(log.joined(), "paused stopped sourceListChanged");

    SimCamera second;
    hub.setDepthCamera(second.camera); // a second live source
    EXPECT_EQ(hub.getSources().size(), 3u);
    EXPECT_EQ(hub.getDepthCameraSourceIndex(), 2);
}

// When the live source is current, reset removes it from the list and clears the current source.
// The stdout trace shows the steps, including a disconnect that fails on this camera. A second
// reset with no camera prints nothing.
TEST_F(StreamHubTest, ResetDepthCameraDropsACurrentLiveSource)
{
    SimCamera failing(2);
    StreamHub hub(&failing.system, failing.camera);
    CoutCapture out;
    hub.resetDepthCamera();
    EXPECT_FALSE(hub.getCurrentSource());
    EXPECT_TRUE(hub.getSources().empty());
    EXPECT_EQ(out.text(),
              "sourceLive Capture\nidx0\ndelete camera source1\nafter delete camera source0\n"
              "disconnect failed\nreset finished\n");
    CoutCapture none;
    hub.resetDepthCamera();
    EXPECT_EQ(none.text(), "");
}

// Power reports reach the onPowerChanged signal. Reports coming through the current live source
// also reach the registered supplier callback, which runs before the signal. Once the live source
// is not current its reports go nowhere, and selecting it again restores them.
TEST_F(StreamHubTest, PowerReportsAreRelayed)
{
    StreamHub hub(&sim.system, sim.camera);
    QSignalSpy power(&hub, &StreamHub::onPowerChanged);
    hub.onPowerChangedCallbackInternal(sim.camera, 3);
    ASSERT_EQ(power.count(), 1);
    EXPECT_EQ(power[0].at(0).toInt(), 3);
    std::vector<int> got;
    hub.registerPowerSupplierChangedCallback([&](const Tavik::DepthCameraPtr& c, int l) {
        EXPECT_EQ(c, sim.camera);
        got.push_back(l);
        EXPECT_EQ(power.count(), static_cast<int>(got.size())); // called before the signal
    });
    auto live = std::dynamic_pointer_cast<DepthCameraStreamSource>(hub.getCurrentSource());
    live->onPowerChangedCallbackInternal(sim.camera, 2);
    EXPECT_EQ(got, std::vector<int>{2});
    EXPECT_EQ(power.count(), 2);

    // A source no longer current reports to nobody.
    ASSERT_TRUE(hub.setCurrentSource(hub.addFileStreamSource(recording("a.tvk"))));
    live->onPowerChangedCallbackInternal(sim.camera, 1);
    EXPECT_EQ(got, std::vector<int>{2});
    EXPECT_EQ(power.count(), 2);
    // Selected again, it reports once more.
    ASSERT_TRUE(hub.setCurrentSource(0));
    live->onPowerChangedCallbackInternal(sim.camera, 4);
    EXPECT_EQ(got, (std::vector<int>{2, 4}));
    EXPECT_EQ(power.count(), 3);
}

// A worker thread keeps reading the camera while the test thread registers and clears callbacks on
// every type and swaps cameras. The loop runs at least 60 times, and until 100 frames and 10 reads
// are seen or the deadline passes.
TEST_F(StreamHubTest, FramesFlowWhileTheUserInterfaceEditsEverything)
{
    SimCamera streaming(0, false);
    streaming.system.simulation().setFrameRate(streaming.camera, 500);
    SimCamera spare;
    StreamHub hub(&streaming.system, streaming.camera);
    FrameLog frames;
    std::atomic<bool> done{false};
    std::atomic<int> cameraReads{0};
    std::thread worker([&] {
        while (!done) {
            if (hub.getDepthCamera())
                ++cameraReads;
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(hub.start());
    // Edits go on until enough frames and reads were seen; the bound is only
    // there so a stuck stream fails instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + KelvraTest::budget(std::chrono::seconds(60));
    for (int i = 0; (i < 60 || frames.size() < 100 || cameraReads < 10) && std::chrono::steady_clock::now() < deadline;
         ++i) {
        FrameCallback cb = frames.callback();
        for (Tavik::FrameType t = 0; t < Tavik::FRAME_TYPE_COUNT; ++t)
            hub.registerCallback(t, cb);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Swaps happen at i = 5, 15, 25, 35, 45 and 55. Where i % 20 == 5 (5, 25, 45) the spare
        // camera is set, and otherwise the streaming one, so the streaming camera is set last.
        if (i % 10 == 5 && i < 60)
            hub.setDepthCamera(i % 20 == 5 ? spare.camera : streaming.camera);
        for (Tavik::FrameType t = 0; t < Tavik::FRAME_TYPE_COUNT; ++t)
            hub.clearCallback(t, cb);
    }
    // The flag must be set before join, otherwise the worker's loop never ends.
    done = true;
    worker.join();
    EXPECT_GE(frames.size(), 100u);
    EXPECT_GE(cameraReads, 10);
}

// A 100-set recording is still playing when the hub is destroyed. The second callback marks the
// thread that delivers frames, which is any thread other than the test's. The wait makes sure that
// thread is known before the hub goes out of scope.
TEST_F(StreamHubTest, DestroyedWhileSourcesDeliver)
{
    FrameLog frames;
    KelvraTest::ThreadEnd playback;
    const auto caller = std::this_thread::get_id();
    {
        StreamHub hub(&sim.system);
        hub.setCurrentSource(hub.addFileStreamSource(recording("a.tvk", 100)));
        hub.registerCallback(0, frames.callback());
        hub.registerCallback(0, [&](const Tavik::DepthCameraPtr&, const Tavik::FramePtr&, Tavik::FrameType) {
            if (std::this_thread::get_id() != caller)
                playback.watchThisThread();
        });
        ASSERT_TRUE(hub.start());
        ASSERT_TRUE(KelvraTest::waitFor([&] { return frames.size() >= 2 && playback.isWatching(); }));
    }
    EXPECT_TRUE(playback.hasEnded()); // nothing delivers any more
}
