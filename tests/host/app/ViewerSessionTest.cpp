// The viewer's session over the simulated camera system, without a window:
// what plays and which camera, the opens of recordings, what the views are
// given to show, and what the controls are told.

#include "tests/host/app/SessionTestSupport.h"

#include "Kelvra/common/FileNames.h"
#include "Kelvra/common/PassClock.h"
#include "Kelvra/models/FileStreamSource.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

using SessionTest::SessionFixture;

namespace {

// Drives a ViewerSession over the fixture's hub, data engine and simulated camera system, and
// checks what it does through its getters, its signals caught by QSignalSpy and the lines counted
// in the fixture's log. Each test gives a command, then waits with KelvraTest::waitFor or
// drainEvents, because playback, opens and camera delivery report back through the event loop.
// Recordings are made by the SessionTest helpers with known set counts and first ids, or taken
// from the crafted stream folder, so positions and messages can be compared exactly. Two other
// fixtures swap in an open reader that is held back or throws, and InFolder sets the working
// folder for relative names.
class ViewerSessionTest : public SessionFixture {
protected:
    // A recording of a set a second, playing and showing a set of its own.
    QString playingSlowRecording(int sets = 60)
    {
        // The recording holds `sets` sets of 8 x 6, so the wait below can tell its frames from the
        // camera's 320 x 240.
        const QString path = SessionTest::smallRecording(recordings, QStringLiteral("slow.tvks"), sets, 1000000);
        // EXPECT rather than ASSERT: gtest's fatal assertions return from the function and cannot
        // be used in one that returns a value.
        EXPECT_TRUE(open(path));
        // The wait ends only once a set of the recording is on show (the position no longer starts
        // with "0 " and the engine holds 8 x 6), so callers start from a picture that is already
        // playing.
        EXPECT_TRUE(KelvraTest::waitFor([&] {
            return !positionText().startsWith("0 ") && engine()->frameSize() == DataEngine::FrameSize{{8, 6}};
        }));
        return path;
    }

    // The number of the set on show, as the position names it.
    int onShow() const { return positionText().section(QLatin1Char(' '), 0, 0).toInt(); }

    // The second simulated device: another camera than the first.
    Tavik::DepthCameraPtr otherCamera()
    {
        const auto devices = cameraSystem.scan();
        // Null when the scan finds a single device; callers ASSERT on the result.
        return devices.size() > 1 ? cameraSystem.connect(devices[1]) : nullptr;
    }
};

} // namespace

TEST_F(ViewerSessionTest, StartsWithNothingOnShowAndTheCameraListedNotStreaming)
{
    // The views have nothing to show, not a picture of no frame.
    EXPECT_TRUE(showsNothing());
    // At start the only row is the camera's, and it is current.
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture"}));
    EXPECT_EQ(session->currentSource(), 0);
    EXPECT_EQ(session->camera(), camera);
    const ViewerSession::Transport offered = session->transport();
    EXPECT_TRUE(offered.canStart);
    // Before anything streams, Start is the only command offered, and nothing can be sought.
    EXPECT_FALSE(offered.canPause || offered.canResume || offered.canStop || offered.seekable);
    EXPECT_EQ(positionText(), "live");
    EXPECT_FALSE(hub()->isRunning());

    // Without a recording the camera streams, once the event loop runs.
    session->startWhenRunning(QString());
    // startWhenRunning defers the start: right after the call the hub is still idle, and the start
    // happens once waitFor runs the event loop.
    EXPECT_FALSE(hub()->isRunning());
    ASSERT_TRUE(KelvraTest::waitFor([&] { return hub()->isRunning() && newestId() >= 0; }));
    // The simulated camera's size, which is not the 8 x 6 of the small recordings.
    EXPECT_EQ(engine()->frameSize(), (DataEngine::FrameSize{{320, 240}}));
}

TEST_F(ViewerSessionTest, TheTransportGoesOnByOneRuleAndTellsWhatItOffers)
{
    // Caught so that each check of what is offered also proves that the last transportChanged
    // carried the same Transport.
    QSignalSpy told(session.get(), &ViewerSession::transportChanged);
    // Lists the true flags in a fixed order (Start, Pause, Resume, Stop). The seekable flag and
    // the length are left out and checked on their own at the end.
    const auto offered = [&] {
        const ViewerSession::Transport t = session->transport();
        QStringList on;
        for (const auto& [yes, name] : {std::pair{t.canStart, "Start"}, std::pair{t.canPause, "Pause"},
                                        std::pair{t.canResume, "Resume"}, std::pair{t.canStop, "Stop"}})
            if (yes)
                on << name;
        // Each command before a check must have emitted at least once, so an empty spy fails here.
        EXPECT_FALSE(told.isEmpty());
        if (!told.isEmpty()) {
            EXPECT_EQ(told.last().at(0).value<ViewerSession::Transport>(), t) << "told as it is";
        }
        return on;
    };
    ASSERT_TRUE(session->start());
    EXPECT_EQ(offered(), QStringList({"Pause", "Stop"}));
    ASSERT_TRUE(session->pause());
    EXPECT_EQ(offered(), QStringList({"Resume", "Stop"}));
    EXPECT_TRUE(hub()->isPaused());
    ASSERT_TRUE(session->resume());
    EXPECT_FALSE(hub()->isPaused());
    EXPECT_EQ(offered(), QStringList({"Pause", "Stop"}));
    // A start while streaming returns true. Offered is not called after it, so whether it emits is
    // left open.
    EXPECT_TRUE(session->start()); // streaming already: nothing changes
    ASSERT_TRUE(session->stop());
    EXPECT_FALSE(hub()->isRunning());
    EXPECT_EQ(offered(), QStringList({"Start"}));

    // A recording paused has no playback thread left: it goes on the same way.
    ASSERT_TRUE(open(KELVRA_SAMPLE_RECORDING));
    const auto source = hub()->getCurrentSource();
    ASSERT_TRUE(session->pause());
    // Paused means the source's thread has ended, not that it waits; resume must start it again.
    EXPECT_FALSE(source->isRunning());
    EXPECT_EQ(offered(), QStringList({"Resume", "Stop"}));
    ASSERT_TRUE(session->resume());
    EXPECT_TRUE(source->isRunning());
    EXPECT_TRUE(session->transport().seekable);
    // The transport carries the recording's length for the seek control.
    EXPECT_EQ(session->transport().length, source->length());
}

TEST_F(ViewerSessionTest, ARecordingNamedAtStartThatCannotBeOpenedIsSaidAndTheCameraStreams)
{
    // A text file named as a recording.
    const QString text = recordings.filePath(QStringLiteral("x.tvks"));
    {
        // The inner scope closes the file, so its bytes are on disk before the session reads them.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a recording\n");
    }
    QSignalSpy failures(session.get(), &ViewerSession::failed);
    QSignalSpy done(session.get(), &ViewerSession::openFinished);
    session->startWhenRunning(text);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !done.isEmpty(); }));
    // openFinished carries the path and whether the open succeeded.
    EXPECT_EQ(done.first(), QVariantList({text, false}));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.first().at(0).toString(), "Open Recording Failed");
    // Only the start of the message is fixed; the reason after the colon comes from the reader and
    // is not compared.
    const QString said = "Cannot play the recording " + text + ": ";
    EXPECT_TRUE(failures.first().at(1).toString().startsWith(said)) << failures.first().at(1).toString().toStdString();
    // The failure goes to the log once, not once for the dialog and again for the status.
    EXPECT_EQ(log.count(said), 1);
    // Then the camera streams, as a start without a recording does.
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture"}));
    EXPECT_TRUE(KelvraTest::waitFor([&] { return hub()->isRunning() && newestId() >= 0; }));

    // An open given up at start leaves the camera streaming too.
    session->stop();
    const QString holes = SessionTest::holesRecording(recordings);
    session->startWhenRunning(holes);
    // The holes recording opens slowly enough to be caught while its open is under way, which
    // gives cancelOpen something to give up.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return session->isOpening(); }));
    session->cancelOpen();
    EXPECT_TRUE(KelvraTest::waitFor([&] { return !session->isOpening() && hub()->isRunning(); }));
    // A cancelled open is not a failure: the count stays at the one from the text file.
    EXPECT_EQ(failures.count(), 1);
}

TEST_F(ViewerSessionTest, ARecordingWithoutFrameSetsLeavesStartOffAndSaysSoOnce)
{
    const QString path = QStringLiteral(KELVRA_CRAFTED_STREAM_DIR "/empty.tvks");
    QSignalSpy failures(session.get(), &ViewerSession::failed);
    // The open returns false although it succeeded: the file is listed as row 1, and only a note
    // about it is said.
    EXPECT_FALSE(open(path));
    EXPECT_TRUE(failures.isEmpty()); // it opened: nothing is wrong with it
    ASSERT_EQ(session->currentSource(), 1);
    const QString line = QStringLiteral("Recording empty.tvks has no frame set");
    EXPECT_EQ(session->statusText(), line);
    EXPECT_EQ(log.count(line), 1);
    EXPECT_FALSE(session->transport().canStart);
    // No sets, and none on show.
    EXPECT_EQ(positionText(), "0 / 0");
    // Start does nothing, and says nothing more.
    EXPECT_FALSE(session->start());
    KelvraTest::drainEvents();
    EXPECT_FALSE(hub()->isRunning());
    EXPECT_EQ(session->statusText(), line);
    EXPECT_EQ(log.count(line), 1);
}

TEST_F(ViewerSessionTest, ARecordingCutToNothingWhilePlayingLeavesStartOffAndSaysSoOnce)
{
    // 40 sets, so that playback is still on its way when the file is cut.
    const QString path = SessionTest::smallRecording(recordings, QStringLiteral("gone.tvks"), 40, 20000);
    ASSERT_TRUE(open(path));
    const auto source = hub()->getCurrentSource();
    session->stop(); // back at set 1: the cut comes before playback reaches it
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !showsNothing(); })); // set 1, shown by the rewind
    // Empties the file on disk while the source still holds it.
    ASSERT_TRUE(QFile(path).resize(0));
    ASSERT_TRUE(session->start());
    const QString said = QStringLiteral("Playback of gone.tvks stopped: ");
    // Both are needed: the thread ends first, and the stop reaches the log later through queued
    // events.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !source->isRunning() && log.has(said); }));
    // Lets the queued status and position updates arrive before they are read.
    KelvraTest::drainEvents();
    // The source has counted its sets again: none are left, which gives "0 / 0" below.
    EXPECT_EQ(source->length(), 0);
    EXPECT_TRUE(session->statusText().startsWith(said)) << session->statusText().toStdString();
    EXPECT_TRUE(session->statusText().endsWith("; the recording has no frame set left"))
        << session->statusText().toStdString();
    EXPECT_EQ(log.count(said), 1);
    EXPECT_FALSE(session->transport().canStart);
    EXPECT_FALSE(session->start());
    KelvraTest::drainEvents();
    EXPECT_EQ(log.count(said), 1);
    EXPECT_EQ(positionText(), "0 / 0");
    // Nothing left, nothing shown: the last picture went with the sets.
    EXPECT_TRUE(showsNothing());

    // Chosen again, it says it has nothing, as its open would.
    session->chooseSource(0);
    // Waits for a camera set, so the switch has surely happened before row 1 is chosen again.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return newestId() >= 0; }));
    const QString none = QStringLiteral("Recording gone.tvks has no frame set");
    // Choosing the emptied row says the same line an open of an empty file says, once, with Start
    // off.
    session->chooseSource(1);
    EXPECT_EQ(session->statusText(), none);
    EXPECT_EQ(log.count(none), 1);
    EXPECT_TRUE(showsNothing());
    EXPECT_EQ(positionText(), "0 / 0");
    EXPECT_FALSE(session->transport().canStart);
}

TEST_F(ViewerSessionTest, ARecordingCutShortWhilePlayingShowsTheSetsLeftAndSaysSoOnce)
{
    const QString path = SessionTest::smallRecording(recordings, QStringLiteral("cut.tvks"), 40, 20000);
    ASSERT_TRUE(open(path));
    const auto source = hub()->getCurrentSource();
    session->stop(); // back at set 1: the cut comes before playback reaches it
    // Cuts the file to half its bytes; the result of the resize is not checked here.
    QFile(path).resize(QFile(path).size() / 2);
    // Waited for by what the session says: a stop of the playback before the
    // cut (a loaded machine may play all 40 sets first) may still be on its way.
    const QString said = QStringLiteral("Playback of cut.tvks stopped: recording cut short");
    ASSERT_TRUE(session->start());
    // The status is what is waited for, not the log, for the reason given above.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !source->isRunning() && session->statusText().startsWith(said); }))
        << session->statusText().toStdString();
    // The sets left after the cut. The message names the next one as the one cut short: with 20
    // left, "in frame set 21".
    const int left = source->length();
    ASSERT_GT(left, 0);
    ASSERT_LT(left, 40);
    EXPECT_TRUE(session->statusText().startsWith(
        QStringLiteral("Playback of cut.tvks stopped: recording cut short in frame set %1: ").arg(left + 1)))
        << session->statusText().toStdString();
    // Playback shows every set left, so the position ends at "left / left".
    EXPECT_TRUE(KelvraTest::waitFor([&] { return positionText() == QStringLiteral("%1 / %1").arg(left); }))
        << positionText().toStdString();
    EXPECT_EQ(log.count(said), 1);
    // Start plays the sets left, and their end says nothing.
    KelvraTest::drainEvents();
    QSignalSpy stops(hub(), &Kelvra::StreamHub::stopped);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !source->isRunning() && stops.count() == 1; }));
    // The second run ends at the last set left, which is a plain end: the status is empty, and the
    // log still holds the one line.
    EXPECT_TRUE(session->statusText().isEmpty());
    EXPECT_EQ(positionText(), QStringLiteral("%1 / %1").arg(left));
    EXPECT_EQ(log.count(said), 1);
}

TEST_F(ViewerSessionTest, DamageMetInPlaybackIsSaidWhenThePlaybackStops)
{
    QSignalSpy stops(hub(), &Kelvra::StreamHub::stopped);
    ASSERT_TRUE(open(QStringLiteral(KELVRA_CRAFTED_STREAM_DIR "/corrupt-middle.tvks")));
    const auto source = hub()->getCurrentSource();
    // Selecting the file stopped the camera, and that stop is already counted; only the playback's
    // stops are waited for after it.
    const int before = stops.count(); // the camera's, when the file was selected
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !source->isRunning() && stops.count() == before + 1; }));
    const QString line = QStringLiteral("Playback of corrupt-middle.tvks stopped: frame set 6 / 10 skipped: "
                                        "frame set checksum mismatch; Start goes on with frame set 7 / 10");
    EXPECT_EQ(session->statusText(), line);
    EXPECT_EQ(log.count(line), 1);
    // The position stays on set 5, the last good set before the damaged one.
    EXPECT_EQ(positionText(), "5 / 10"); // one count: set 5 on show, 6 skipped

    // Start goes on after the damaged set and takes the line away; the end
    // of the recording says nothing.
    ASSERT_TRUE(session->start());
    // Start clears the status at once, before playback goes on.
    EXPECT_TRUE(session->statusText().isEmpty());
    // The second stop after the camera's is the recording's end, which says nothing.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !source->isRunning() && stops.count() == before + 2; }));
    EXPECT_TRUE(session->statusText().isEmpty());
    EXPECT_EQ(positionText(), "10 / 10");
}

TEST_F(ViewerSessionTest, WhatARecordingLosesIsSaidWhenItIsOpened)
{
    QSignalSpy stops(hub(), &Kelvra::StreamHub::stopped);
    ASSERT_TRUE(open(QStringLiteral(KELVRA_CRAFTED_STREAM_DIR "/damaged-length.tvks")));
    // The open scans the file and logs the damaged set before any playback.
    EXPECT_TRUE(
        log.has(QStringLiteral("Recording damaged-length.tvks: frame set 2 / 20 skipped: frame set length mismatch")));
    // Playback meets that set at once and stops there, naming it as the open did.
    const auto source = hub()->getCurrentSource();
    // At least two stops: the camera's at selection, and the playback's at the damaged set.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !source->isRunning() && stops.count() >= 2; }));
    const QString stopped = QStringLiteral("Playback of damaged-length.tvks stopped: frame set 2 / 20 skipped: "
                                           "frame set length mismatch; Start goes on with frame set 3 / 20");
    EXPECT_EQ(session->statusText(), stopped);
    EXPECT_TRUE(log.has(stopped));
    // Set 1 is on show; set 2 is the damaged one, and Start goes on with set 3.
    EXPECT_EQ(positionText(), "1 / 20");

    // A file cut short plays to its end, and the note stays in the status bar.
    const QString cutLine = QStringLiteral("Recording truncated.tvks: recording cut short in frame set 6: ");
    ASSERT_TRUE(open(QStringLiteral(KELVRA_CRAFTED_STREAM_DIR "/truncated.tvks")));
    EXPECT_TRUE(session->statusText().startsWith(cutLine)) << session->statusText().toStdString();
    EXPECT_TRUE(log.has(cutLine));
    const auto cut = hub()->getCurrentSource();
    // Five sets play: the count leaves out the cut-short sixth.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !cut->isRunning() && positionText() == "5 / 5"; }));
    KelvraTest::drainEvents();
    // After the events are drained, the end of playback has not cleared the note from the open: no
    // Start was given.
    EXPECT_TRUE(session->statusText().startsWith(cutLine));

    // More than one note: the first in the status bar, every one in the log.
    Tavik::StreamGenerator::Spec spec;
    // Six sets; set index 3 has a bad length, and the last one is cut short.
    spec.sets = 6;
    spec.width = 8;
    spec.height = 6;
    spec.damagedLengthSets = {3};
    spec.truncateLastSet = true;
    const QString both = recordings.filePath(QStringLiteral("both.tvks"));
    ASSERT_TRUE(Tavik::StreamGenerator::write(both.toStdString(), spec));
    ASSERT_TRUE(open(both));
    // The count of 5 leaves out the cut-short sixth set, and the bad set is named as set 4. Only
    // the first note is shown, with the number of the others.
    EXPECT_EQ(session->statusText(),
              QStringLiteral("Recording both.tvks: frame set 4 / 5 skipped: frame set length "
                             "mismatch (and 1 more in the log)"));
    // The second note is still logged in full.
    EXPECT_TRUE(log.has(QStringLiteral("Recording both.tvks: recording cut short in frame set 6: ")));

    // A sound recording says nothing.
    ASSERT_TRUE(open(QStringLiteral(KELVRA_SAMPLE_RECORDING)));
    // Opening a recording with no notes empties the status left by the last one.
    EXPECT_TRUE(session->statusText().isEmpty());
}

TEST_F(ViewerSessionTest, ALongOpenTellsHowFarItHasComeAndIsGivenUpOnCancel)
{
    const QString holes = SessionTest::holesRecording(recordings);
    QSignalSpy started(session.get(), &ViewerSession::openStarted);
    QSignalSpy progress(session.get(), &ViewerSession::openProgressed);
    QSignalSpy done(session.get(), &ViewerSession::openFinished);
    // openRecording returns at once; openStarted is emitted during the call, so the count is 1
    // before any wait.
    session->openRecording(holes);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(started.first().at(0).toString(), holes);
    // Two reports are needed so their values can be compared; the later one is further along.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return progress.count() >= 2; }));
    EXPECT_GT(progress.last().at(0).toInt(), progress.first().at(0).toInt());
    EXPECT_TRUE(done.isEmpty());
    session->cancelOpen();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return done.count() == 1; }, 2000));
    // Given up counts as not opened.
    EXPECT_EQ(done.first(), QVariantList({holes, false}));
    EXPECT_FALSE(session->isOpening());
    // A given-up open adds no row.
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture"}));
    EXPECT_TRUE(log.has(QStringLiteral("Opening the recording %1 given up").arg(holes)));
}

TEST_F(ViewerSessionTest, ASecondOpenWhileOneRunsWaitsItsTurn)
{
    const QString holes = SessionTest::holesRecording(recordings);
    QSignalSpy done(session.get(), &ViewerSession::openFinished);
    session->openRecording(holes);
    ASSERT_TRUE(session->isOpening());
    // Asked while another open runs, the second open is queued and its wait is said in the status
    // and the log.
    session->openRecording(KELVRA_SAMPLE_RECORDING);
    const QString waits =
        QStringLiteral("Recording %1 opens once %2 is open").arg(QStringLiteral(KELVRA_SAMPLE_RECORDING), holes);
    EXPECT_EQ(session->statusText(), waits);
    EXPECT_TRUE(log.has(waits));
    EXPECT_TRUE(done.isEmpty());
    session->cancelOpen();
    // Cancelling the first lets the queued open run: both finish, the first failed and the second
    // opened.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return done.count() == 2; }));
    EXPECT_EQ(done.at(0), QVariantList({holes, false}));
    EXPECT_EQ(done.at(1), QVariantList({QStringLiteral(KELVRA_SAMPLE_RECORDING), true}));
    // The row of the second open is current, named by the file's name alone.
    EXPECT_EQ(session->sourceNames().value(session->currentSource()), QFileInfo(KELVRA_SAMPLE_RECORDING).fileName());
    // The opened recording plays.
    EXPECT_TRUE(hub()->isRunning());
}

TEST_F(ViewerSessionTest, AnOpenOfThePathOpeningIsNotQueuedAgainNorAWaitingOneTwice)
{
    const QString holes = SessionTest::holesRecording(recordings);
    QSignalSpy started(session.get(), &ViewerSession::openStarted);
    QSignalSpy done(session.get(), &ViewerSession::openFinished);
    session->openRecording(holes);
    ASSERT_TRUE(session->isOpening());
    // The path already opening is not queued again; this is said once.
    session->openRecording(holes);
    const QString already = QStringLiteral("Recording %1 is being opened already").arg(holes);
    EXPECT_EQ(session->statusText(), already);
    EXPECT_EQ(log.count(already), 1);
    const QString sample = QStringLiteral(KELVRA_SAMPLE_RECORDING);
    session->openRecording(sample);
    // The waiting sample, asked for twice, is said both times but queued once, as the counts below
    // show.
    session->openRecording(sample);
    EXPECT_EQ(log.count(QStringLiteral("Recording %1 opens once").arg(sample)), 2); // said each time

    session->cancelOpen();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return done.count() == 2; }));
    // Drained so that any further open would have started and been counted by now.
    KelvraTest::drainEvents();
    // One scan of the holes, one open of the sample, and nothing after them.
    EXPECT_EQ(done.at(0), QVariantList({holes, false}));
    EXPECT_EQ(done.at(1), QVariantList({sample, true}));
    // One start for the holes, one for the sample: the repeats started nothing.
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(done.count(), 2);
    EXPECT_FALSE(session->isOpening());
}

TEST_F(ViewerSessionTest, AListedRecordingChangedOnDiskIsOpenedAnewInItsRow)
{
    // Told apart by their ids: 1.., 5001.., 9001..
    const QString path = SessionTest::smallRecording(recordings, QStringLiteral("rep.tvks"), 30, 20000);
    const QString moved = SessionTest::smallRecording(recordings, QStringLiteral("moved.tvks"), 20, 20000, 5001);
    const QString copied = SessionTest::smallRecording(recordings, QStringLiteral("copied.tvks"), 12, 20000, 9001);
    ASSERT_TRUE(open(path));
    const auto first = hub()->getCurrentSource();
    const QStringList names = session->sourceNames();
    ASSERT_EQ(names, QStringList({"Live Capture", "rep.tvks"}));
    QSignalSpy started(session.get(), &ViewerSession::openStarted);
    // Checks that the reopened file plays in the row it had: the newest id lies within [firstId,
    // firstId + length), the rows are unchanged, row 1 is current and has the new length, and the
    // hub's source 1 is the current one.
    const auto playsAnew = [&](int length, int64_t firstId) {
        EXPECT_TRUE(KelvraTest::waitFor([&] { return newestId() >= firstId && newestId() < firstId + length; }))
            << newestId();
        EXPECT_EQ(session->sourceNames(), names); // the same row, no second one
        EXPECT_EQ(session->currentSource(), 1);
        EXPECT_EQ(session->transport().length, length);
        EXPECT_EQ(hub()->getSources()[1], hub()->getCurrentSource());
    };

    // Unchanged: selected as it is, no open.
    ASSERT_TRUE(open(path));
    EXPECT_EQ(hub()->getCurrentSource(), first);
    EXPECT_TRUE(started.isEmpty());

    // Another file moved over its name, while it plays.
    ASSERT_TRUE(first->isRunning());
    // The old file is removed and another one is renamed onto its name: the same path now names a
    // different file.
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(moved, path));
    ASSERT_TRUE(open(path));
    EXPECT_EQ(started.count(), 1);
    // The replaced source is stopped, not left playing beside the new one.
    EXPECT_FALSE(first->isRunning());
    playsAnew(20, 5001);
    const auto second = hub()->getCurrentSource();
    EXPECT_NE(second, first);

    // Rewritten in place (the same file, new bytes), while it is not current.
    session->chooseSource(0);
    {
        QFile from(copied), to(path);
        // The file is opened ReadWrite and resized to 0 before the copy is written, so it stays
        // the same file with new bytes.
        ASSERT_TRUE(from.open(QIODevice::ReadOnly) && to.open(QIODevice::ReadWrite));
        const QByteArray bytes = from.readAll();
        ASSERT_TRUE(to.resize(0) && to.write(bytes) == bytes.size());
    }
    ASSERT_TRUE(open(path));
    EXPECT_EQ(started.count(), 2);
    playsAnew(12, 9001);
    EXPECT_NE(hub()->getCurrentSource(), second);
    // One line for each of the four opens that succeeded, the one that only reused the row
    // included.
    EXPECT_EQ(log.count(QStringLiteral("Recording opened: %1").arg(path)), 4);

    // Gone from disk: the open says so, and the listed source stays.
    const auto third = hub()->getCurrentSource();
    // Removed from disk: the open fails with "file not found", and the listed row and its source
    // stay as they were.
    ASSERT_TRUE(QFile::remove(path));
    QSignalSpy failures(session.get(), &ViewerSession::failed);
    EXPECT_FALSE(open(path));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_TRUE(failures.first().at(1).toString().endsWith(": file not found"))
        << failures.first().at(1).toString().toStdString();
    EXPECT_EQ(session->sourceNames(), names);
    EXPECT_EQ(hub()->getSources()[1], third);
}

namespace {

// Makes `folder` the current one while it lives.
class InFolder {
public:
    // The member initialiser below runs before this body, so `before` holds the folder that was
    // current before the change.
    explicit InFolder(const QString& folder) { EXPECT_TRUE(QDir::setCurrent(folder)); }
    // Puts back the folder that was current when this object was made.
    ~InFolder() { QDir::setCurrent(before); }
    // Not copyable, so the folder is put back once.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    const QString before = QDir::currentPath();
};

} // namespace

TEST_F(ViewerSessionTest, ARecordingNamedFromItsFolderThenInFullIsOneRowThatPlaysWhatItsFileHoldsNow)
{
    const QString path = SessionTest::smallRecording(recordings, QStringLiteral("cur.tvks"), 100, 20000);
    const QString other = SessionTest::smallRecording(recordings, QStringLiteral("other.tvks"), 60, 20000, 5001);
    InFolder here(recordings.path());
    QSignalSpy started(session.get(), &ViewerSession::openStarted);
    // A relative name, resolved against the folder set by InFolder.
    ASSERT_TRUE(open(QStringLiteral("cur.tvks")));
    const QStringList names({"Live Capture", "cur.tvks"});
    EXPECT_EQ(session->sourceNames(), names);
    const auto first = hub()->getCurrentSource();

    // The same file by its full path: the row listed, not opened again.
    ASSERT_TRUE(open(path));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(session->sourceNames(), names);
    EXPECT_EQ(hub()->getCurrentSource().get(), first.get());

    // Another recording moved over it: that row plays the new one's sets.
    ASSERT_TRUE(QFile::remove(path) && QFile::rename(other, path));
    // Another recording now under the path: it is opened anew into row 1 and plays the new file's
    // 60 sets, with ids from 5001.
    ASSERT_TRUE(open(path));
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(session->sourceNames(), names);
    EXPECT_EQ(session->currentSource(), 1);
    EXPECT_EQ(session->transport().length, 60);
    EXPECT_TRUE(KelvraTest::waitFor([&] { return newestId() >= 5001 && newestId() <= 5060; })) << newestId();
}

TEST_F(ViewerSessionTest, OneFileNamedThroughDotsOrByBytesThatAreNotUtf8IsOneRow)
{
    SessionTest::smallRecording(recordings, QStringLiteral("x.tvks"), 10, 20000);
    ASSERT_TRUE(QDir(recordings.path()).mkdir(QStringLiteral("dir")));
    InFolder here(recordings.path());
    QSignalSpy started(session.get(), &ViewerSession::openStarted);
    // Three spellings of the one file, through ".", ".." and a doubled slash: all of them name the
    // same row.
    for (const QString& name : {QStringLiteral("./x.tvks"), QStringLiteral("dir/../x.tvks"),
                                recordings.path() + QStringLiteral("//dir/./../x.tvks")})
        ASSERT_TRUE(open(name)) << name.toStdString();
    // A single open for all three names.
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture", "x.tvks"}));

    // Its bytes kept, from its folder and in full.
    const QByteArray bytes("\xff\xfe.tvks");
    const QString plain = SessionTest::smallRecording(recordings, QStringLiteral("plain.tvks"), 10, 20000);
    const QByteArray folder = QFile::encodeName(recordings.path());
    // ::rename is given the encoded bytes, so the name on disk keeps those bytes as they are.
    ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), (folder + '/' + bytes).constData()), 0);
    // decodeFileName makes a QString of the bytes for open. The name is given once relative to the
    // folder, and once in full through "dir/..".
    ASSERT_TRUE(open(Kelvra::decodeFileName(bytes)));
    ASSERT_TRUE(open(Kelvra::decodeFileName(folder + "/dir/../" + bytes)));
    // The second name finds the row of the first: two opens in all.
    EXPECT_EQ(started.count(), 2);
    // The new row is named by the decoded bytes.
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture", "x.tvks", Kelvra::decodeFileName(bytes)}));
}

TEST_F(ViewerSessionTest, ARecordingOpenedThroughALinkIsARowOfItsOwnNotOpenedAgainWhileNeitherChanged)
{
    const QString path = SessionTest::smallRecording(recordings, QStringLiteral("target.tvks"), 10, 20000);
    const QString link = recordings.filePath(QStringLiteral("link.tvks"));
    // A symbolic link to the recording; opened through the link, it is listed as "link.tvks".
    ASSERT_TRUE(QFile::link(path, link));
    QSignalSpy started(session.get(), &ViewerSession::openStarted);
    ASSERT_TRUE(open(link));
    const auto first = hub()->getCurrentSource();
    // Opened again through the link while neither file has changed: the row is reused, and no open
    // starts.
    ASSERT_TRUE(open(link));
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(hub()->getCurrentSource().get(), first.get());
    // The file under its own name is another row.
    ASSERT_TRUE(open(path));
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture", "link.tvks", "target.tvks"}));
}

namespace {

// Opens with a reader the test controls: it waits until the test lets it go
// on or the open is given up, then opens the file all the same.
class HeldOpenTest : public SessionFixture {
protected:
    // Runs on the opening thread. It sets `entered`, then waits until the test sets `released` or
    // the progress callback returns false (the open given up). It then opens with the real reader
    // and no progress callback, and sets `returned`.
    RecordingOpenTask::OpenReader openReader() override
    {
        return [this](const std::string& file, Tavik::CameraSystem& system,
                      const Tavik::FrameStreamReader::OpenProgress& progress) {
            entered = true;
            while (!released && progress(0, 1))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            auto reader = RecordingOpenTask::openReader(file, system, {});
            returned = true;
            return reader;
        };
    }
    // Atomic because the opening thread writes these and the test thread reads them.
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
    std::atomic<bool> returned{false};
};

} // namespace

TEST_F(HeldOpenTest, ShutdownGivesAnOpenUnderWayUpAndStartsNothingAfterwards)
{
    QSignalSpy done(session.get(), &ViewerSession::openFinished);
    session->openRecording(KELVRA_SAMPLE_RECORDING);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return entered.load(); }));
    // Shutdown gives up the held open during the call itself: openFinished has already come, with
    // false, when it returns.
    session->shutdown();
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.first(), QVariantList({QStringLiteral(KELVRA_SAMPLE_RECORDING), false}));
    EXPECT_FALSE(session->isOpening());
    // The open finishes afterwards, with a good reader: nothing comes of it.
    released = true;
    ASSERT_TRUE(KelvraTest::waitFor([&] { return returned.load(); }));
    KelvraTest::drainEvents();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture"}));
    EXPECT_FALSE(hub()->isRunning());
    // Nor does a command afterwards.
    EXPECT_FALSE(session->start());
    session->openRecording(KELVRA_SAMPLE_RECORDING);
    EXPECT_FALSE(session->isOpening());
    EXPECT_FALSE(hub()->isRunning());
}

namespace {

// Opens with a reader that throws on the opening thread.
class ThrowingOpenTest : public SessionFixture {
protected:
    // The lambda throws on the opening thread; the session must turn the exception into an
    // ordinary failed open.
    RecordingOpenTask::OpenReader openReader() override
    {
        return [](const std::string&, Tavik::CameraSystem&,
                  const Tavik::FrameStreamReader::OpenProgress&) -> std::shared_ptr<Tavik::FrameStreamReader> {
            throw std::runtime_error("the disk went away");
        };
    }
};

} // namespace

TEST_F(ThrowingOpenTest, WhatTheReaderThrowsOnTheOpeningThreadIsTheOpensFailure)
{
    QSignalSpy failures(session.get(), &ViewerSession::failed);
    EXPECT_FALSE(open(KELVRA_SAMPLE_RECORDING));
    // The exception's text follows the usual prefix of a failed open.
    const QString line =
        QStringLiteral("Cannot play the recording %1: the disk went away").arg(QStringLiteral(KELVRA_SAMPLE_RECORDING));
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.first(), QVariantList({QStringLiteral("Open Recording Failed"), line}));
    EXPECT_EQ(log.count(line), 1);
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture"}));
    EXPECT_FALSE(session->isOpening());
}

TEST_F(ViewerSessionTest, ChoosingTheCurrentSourceAgainChangesNothing)
{
    playingSlowRecording();
    const auto source = hub()->getCurrentSource();
    QSignalSpy stops(hub(), &Kelvra::StreamHub::stopped);
    QSignalSpy selections(hub(), &Kelvra::StreamHub::sourceSelected);
    // The set on show before the choice, so that playing on can be told from a rewind.
    const int shown = onShow();
    // Choosing the current row again neither stops nor selects anew: no sourceSelected is emitted.
    session->chooseSource(session->currentSource());
    EXPECT_TRUE(source->isRunning());
    EXPECT_EQ(hub()->getCurrentSource(), source);
    EXPECT_TRUE(selections.isEmpty());
    // It plays on, not rewound.
    EXPECT_TRUE(KelvraTest::waitFor([&] { return onShow() > shown; }));
    EXPECT_TRUE(stops.isEmpty());

    // The camera streaming, the same.
    session->chooseSource(0);
    ASSERT_TRUE(hub()->isRunning());
    const auto live = hub()->getCurrentSource();
    // The streaming camera chosen again keeps the same source, still running.
    session->chooseSource(0);
    EXPECT_EQ(hub()->getCurrentSource(), live);
    EXPECT_TRUE(live->isRunning());
}

TEST_F(ViewerSessionTest, LiveCaptureChosenStreamsAndARecordingChosenWaitsForStart)
{
    playingSlowRecording();
    QSignalSpy sources(session.get(), &ViewerSession::sourcesChanged);
    // Emitted once, with the row names and the new current index.
    session->chooseSource(0);
    ASSERT_EQ(sources.count(), 1);
    EXPECT_EQ(sources.first(), QVariantList({QStringList({"Live Capture", "slow.tvks"}), 0}));
    EXPECT_TRUE(hub()->getCurrentSource()->isLiveStream());
    EXPECT_TRUE(hub()->isRunning()); // never current and idle
    // The camera streams as soon as it is chosen, so Start is not offered for it.
    EXPECT_FALSE(session->transport().canStart);
    EXPECT_EQ(positionText(), "live");
    EXPECT_TRUE(KelvraTest::waitFor([&] { return engine()->frameSize() == DataEngine::FrameSize{{320, 240}}; }));

    // A recording chosen does not play: the hub stops, the views are blank, and Start is offered.
    session->chooseSource(1);
    EXPECT_FALSE(hub()->isRunning());
    EXPECT_TRUE(session->transport().canStart);
    EXPECT_TRUE(showsNothing());
}

TEST_F(ViewerSessionTest, AfterASwitchOfSourceTheViewsGetOnlyTheNewSourcesFrames)
{
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(KelvraTest::waitFor([&] { return newestId() >= 0; }));

    // The sets published after a switch: (id, width).
    QList<QPair<int64_t, int>> shown;
    // Connected with the session as context, so the lambda is dropped with it. It records each
    // published set's id and width.
    QObject::connect(engine(), &DataEngine::frameUpdated, session.get(), [&] {
        const auto set = engine()->newestFrameSet();
        shown << qMakePair(set->id, set->width);
    });
    // Returns the index of the new row; the file has 5 sets with ids from 1001.
    const int index =
        hub()->addFileStreamSource(SessionTest::smallRecording(recordings, QStringLiteral("ids.tvks"), 5, 33333, 1001));
    ASSERT_TRUE(hub()->getSources()[index]->seek(4)); // not current: shown to nobody
    session->chooseSource(index);
    EXPECT_TRUE(showsNothing());
    EXPECT_EQ(positionText(), "0 / 5");
    EXPECT_EQ(session->position().at, 0); // where Start goes on: at the last set it rewinds
    // The seek index counts from 0: seek(3) shows the fourth set, id 1004, as "4 / 5".
    session->seek(3);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return newestId() == 1004; }));
    EXPECT_EQ(positionText(), "4 / 5");
    // Only blanks (id -1) or the sought set were published: the seek made while the source was not
    // current showed nothing.
    for (const auto& set : shown)
        EXPECT_TRUE(set.first == -1 || set == qMakePair(int64_t(1004), 8)) << set.first << " " << set.second;

    // Back to the camera: blank until it delivers, then only its sets.
    shown.clear();
    session->chooseSource(0);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !shown.isEmpty() && shown.last().second == 320; }));
    // The first thing published after the switch is a blank.
    EXPECT_EQ(shown.first().first, -1);
    for (const auto& set : shown)
        EXPECT_TRUE(set.first == -1 || set.second == 320) << set.first << " " << set.second;
}

TEST_F(ViewerSessionTest, ThePositionNamesTheSetOnShow)
{
    const int index = hub()->addFileStreamSource(
        SessionTest::smallRecording(recordings, QStringLiteral("steps.tvks"), 5, 33333, 1001));
    // The cast gives access to setPassClock, which the generic source does not offer.
    auto* file = qobject_cast<Kelvra::FileStreamSource*>(hub()->getSources()[index].get());
    ASSERT_TRUE(file);
    // Playback waits after each set from the second on until the test lets it go on.
    std::atomic<int> steps{0};
    Kelvra::PassClock clock;
    // Time stands still, so only `steps` decides when playback moves on.
    clock.now = [] { return 0.0; };
    clock.sleep = [&](double) {
        // Also returns once the source stops, so a pause is not held up by the wait.
        while (steps.load() == 0 && file->isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Each release lets one set out.
        if (steps.load() > 0)
            --steps;
    };
    file->setPassClock(clock);
    QSignalSpy told(session.get(), &ViewerSession::positionChanged);
    session->chooseSource(index);
    ASSERT_TRUE(session->start());
    // The first two sets come out without a step.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return newestId() == 1002; }));
    EXPECT_EQ(positionText(), "2 / 5");
    ++steps;
    ASSERT_TRUE(KelvraTest::waitFor([&] { return newestId() == 1003; }));
    EXPECT_EQ(positionText(), "3 / 5");
    ASSERT_TRUE(session->pause());
    EXPECT_EQ(positionText(), "3 / 5");
    // `at` counts from 0: set 3 on show is at 2. Pausing keeps the set that is on show.
    EXPECT_EQ(session->position().at, 2);
    ASSERT_FALSE(told.isEmpty());
    // positionChanged carried the same text and index that the getters give.
    const auto last = told.last().at(0).value<ViewerSession::Position>();
    EXPECT_EQ(last.text, "3 / 5");
    EXPECT_EQ(last.at, 2);
}

TEST_F(ViewerSessionTest, ACameraPickedWhileARecordingPlaysStreamsAndIsShown)
{
    playingSlowRecording();
    // SCOPED_TRACE labels any failure in the loop with the id of the camera picked.
    for (const auto& picked : {camera, otherCamera()}) { // the camera held, then another
        ASSERT_TRUE(picked);
        SCOPED_TRACE(picked->id());
        // Picking a camera while a recording plays switches to the live row and streams it.
        session->useCamera(picked);
        EXPECT_EQ(session->camera(), picked);
        const auto live = hub()->getCurrentSource();
        ASSERT_TRUE(live && live->isLiveStream());
        EXPECT_TRUE(hub()->isRunning());
        EXPECT_FALSE(session->transport().canStart);
        EXPECT_EQ(positionText(), "live");
        EXPECT_EQ(session->sourceNames().size(), 2); // the recording stays listed
        // The camera's frames are shown, 320 x 240, not the recording's 8 x 6.
        EXPECT_TRUE(KelvraTest::waitFor([&] { return engine()->frameSize() == DataEngine::FrameSize{{320, 240}}; }));
        // Back to the recording for the next pick.
        session->chooseSource(1);
        // The recording is made to play again, so the next pick also starts from a playing
        // recording.
        ASSERT_TRUE(session->start());
        ASSERT_TRUE(KelvraTest::waitFor([&] { return engine()->frameSize() == DataEngine::FrameSize{{8, 6}}; }));
    }
}

TEST_F(ViewerSessionTest, ACameraSwappedInTheLiveSourceBlanksTheViewsBeforeItsFirstSet)
{
    const auto other = otherCamera();
    ASSERT_TRUE(other);
    // With manual delivery, each camera gives sets only when the test delivers them.
    cameraSystem.simulation().setManualDelivery(camera, true);
    cameraSystem.simulation().setManualDelivery(other, true);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(showSetsUntil(camera, [&] { return newestId() >= 2; }));
    // A set of the old camera on its way (converted, not yet handed over)
    // when the new one comes is never shown.
    const uint64_t converted = engine()->frameStats().converted;
    // One set is delivered, and the wait runs no events until the engine has converted it; it is
    // then held, not yet handed to the views.
    ASSERT_TRUE(cameraSystem.simulation().deliverFrameSets(camera, 1));
    ASSERT_TRUE(KelvraTest::waitWithoutEvents([&] { return engine()->frameStats().converted > converted; }));
    QSignalSpy forgotten(session.get(), &ViewerSession::pointForgotten);
    // The swap comes while that set is still pending. Once events are drained, the views are blank
    // and the point has been forgotten.
    session->useCamera(other);
    EXPECT_TRUE(other->isRunning());
    KelvraTest::drainEvents();
    EXPECT_TRUE(showsNothing());
    EXPECT_FALSE(forgotten.isEmpty());
    // The new camera's first set is shown.
    ASSERT_TRUE(showSetsUntil(other, [&] { return newestId() >= 0; }));
    EXPECT_EQ(engine()->frameSize(), (DataEngine::FrameSize{{320, 240}}));
}

TEST_F(ViewerSessionTest, ACameraRoundTripKeepsItsFiltersAndStreams)
{
    // A filter on the processed chain, which the round trip must keep.
    const Tavik::FilterPtr filter = cameraSystem.createFilter("Tavik::TemporalMedianFilter", 1);
    ASSERT_TRUE(filter);
    ASSERT_GE(camera->addFilter(filter, Tavik::DepthCamera::FRAME_RAW_FRAME_PROCESSED), 0);
    ASSERT_TRUE(session->start());
    QSignalSpy leaving(session.get(), &ViewerSession::cameraLeaving);
    QSignalSpy changed(session.get(), &ViewerSession::cameraChanged);
    const auto other = otherCamera();
    session->useCamera(other);
    // Leaving the camera is told once; the change is told at least once.
    EXPECT_EQ(leaving.count(), 1);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(camera->isConnected()); // left, not disconnected
    // The other camera was connected, and this was logged.
    EXPECT_TRUE(log.has(QStringLiteral("Camera connected: QuentaDCamera SIM-D-0002")));
    // The camera's row is still the only row.
    EXPECT_EQ(session->sourceNames(), QStringList({"Live Capture"}));
    EXPECT_TRUE(other->isRunning());

    session->useCamera(camera);
    EXPECT_EQ(session->camera(), camera);
    // Back on the first camera, its chain still holds the one filter it had, the same object.
    ASSERT_EQ(camera->getFilterChain(Tavik::DepthCamera::FRAME_RAW_FRAME_PROCESSED).size(), 1u);
    EXPECT_EQ(camera->getFilterChain(Tavik::DepthCamera::FRAME_RAW_FRAME_PROCESSED)[0].filter, filter);
    EXPECT_TRUE(camera->isRunning());
    EXPECT_TRUE(KelvraTest::waitFor([&] { return newestId() >= 0; }));

    // The camera held, picked again: it streams on, nobody lets go of it.
    session->useCamera(camera);
    // Picking the camera held tells cameraLeaving again, but the camera keeps streaming.
    EXPECT_EQ(leaving.count(), 2);
    EXPECT_TRUE(hub()->isRunning());
}

TEST_F(ViewerSessionTest, ACameraThatCannotBeConnectedIsSaidAndTheOldOneKept)
{
    ASSERT_TRUE(session->start());
    Tavik::DepthCameraPtr busy;
    // Connects each scanned device and keeps one that returns a camera but is not connected.
    for (const auto& device : cameraSystem.scan())
        if (auto c = cameraSystem.connect(device); c && !c->isConnected())
            busy = c;
    ASSERT_TRUE(busy);
    QSignalSpy failures(session.get(), &ViewerSession::failed);
    QSignalSpy leaving(session.get(), &ViewerSession::cameraLeaving);
    session->useCamera(busy);
    // The message names the camera through cameraName.
    const QString line = "Cannot connect the camera " + ViewerSession::cameraName(busy);
    ASSERT_EQ(failures.count(), 1);
    EXPECT_EQ(failures.first(), QVariantList({QStringLiteral("Connect Camera Failed"), line}));
    EXPECT_EQ(log.count(line), 1);
    // Nothing was let go: the old camera stays current and streams.
    EXPECT_TRUE(leaving.isEmpty());
    EXPECT_EQ(session->camera(), camera);
    EXPECT_TRUE(hub()->isRunning());
}

TEST_F(ViewerSessionTest, DisconnectingBlanksTheViewsAndLeavesNoSource)
{
    cameraSystem.simulation().setManualDelivery(camera, true);
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(showSetsUntil(camera, [&] { return newestId() >= 2; }));
    // A point is set so that its forgetting can be checked.
    session->setPoint(QPointF(20.5, 10.5));
    // A set on its way when the camera goes is not shown once it arrives.
    const uint64_t converted = engine()->frameStats().converted;
    ASSERT_TRUE(cameraSystem.simulation().deliverFrameSets(camera, 1));
    ASSERT_TRUE(KelvraTest::waitWithoutEvents([&] { return engine()->frameStats().converted > converted; }));
    QSignalSpy leaving(session.get(), &ViewerSession::cameraLeaving);
    QSignalSpy forgotten(session.get(), &ViewerSession::pointForgotten);
    QSignalSpy sources(session.get(), &ViewerSession::sourcesChanged);
    session->disconnectCamera();
    EXPECT_EQ(leaving.count(), 1);
    KelvraTest::drainEvents();
    EXPECT_TRUE(showsNothing());
    EXPECT_FALSE(forgotten.isEmpty());
    EXPECT_FALSE(session->camera());
    // The session and the hub let go of the camera entirely.
    EXPECT_EQ(camera.use_count(), 1); // only this test holds it
    ASSERT_FALSE(sources.isEmpty());
    // No rows, and no current one (-1).
    EXPECT_EQ(sources.last(), QVariantList({QStringList(), -1}));
    // A default Transport: nothing is offered.
    EXPECT_EQ(session->transport(), ViewerSession::Transport());
    EXPECT_TRUE(positionText().isEmpty());
    // Matched exactly as the text stands, double space included.
    EXPECT_TRUE(log.has(QStringLiteral("succeed  to disconnect depth camera")));

    // Picking a camera again streams it, as at start-up.
    session->useCamera(cameraSystem.connect(cameraSystem.scan().front()));
    ASSERT_TRUE(session->camera());
    EXPECT_TRUE(hub()->isRunning());
}

TEST_F(ViewerSessionTest, DisconnectingWhileARecordingIsShownKeepsItsPicture)
{
    playingSlowRecording(20);
    // Disconnecting the camera leaves the recording's source running and its picture on show.
    session->disconnectCamera();
    KelvraTest::drainEvents();
    EXPECT_FALSE(showsNothing());
    EXPECT_TRUE(hub()->isRunning());
}

TEST_F(ViewerSessionTest, ALostCameraIsLetGoOfSaidAndBlanked)
{
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(KelvraTest::waitFor([&] { return newestId() >= 0; }));
    QSignalSpy changed(session.get(), &ViewerSession::cameraChanged);
    // Unplugging is seen by the session on its own; the wait lets it happen.
    cameraSystem.simulation().unplug(camera);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !session->camera(); }));
    const QString line = QStringLiteral("Camera lost: Quenta14Camera SIM-14-0001");
    EXPECT_EQ(session->statusText(), line);
    // Said in the status and logged once.
    EXPECT_EQ(log.count(line), 1);
    EXPECT_FALSE(changed.isEmpty());
    KelvraTest::drainEvents();
    EXPECT_TRUE(showsNothing());
    // Let go of entirely: only this test still holds the camera.
    EXPECT_EQ(camera.use_count(), 1);
    // The camera's row goes with it, and nothing is listed.
    EXPECT_TRUE(session->sourceNames().isEmpty());

    // Another camera picked streams.
    const auto other = otherCamera();
    session->useCamera(other);
    EXPECT_TRUE(hub()->isRunning());
    EXPECT_TRUE(KelvraTest::waitFor([&] { return newestId() >= 0; }));
}

TEST_F(ViewerSessionTest, ALostCameraLeavesARecordingPlayingWhereItWas)
{
    playingSlowRecording(20);
    // Waits until the recording has moved past its first set.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return onShow() >= 2; }));
    cameraSystem.simulation().unplug(camera);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !session->camera(); }));
    const int shown = onShow();
    EXPECT_TRUE(hub()->isRunning());
    EXPECT_FALSE(showsNothing());
    // Playback goes on from the set it was showing.
    EXPECT_TRUE(KelvraTest::waitFor([&] { return onShow() > shown; })); // on, not rewound
}

TEST_F(ViewerSessionTest, TheStatisticsFollowThePointAndGoWithTheFrames)
{
    QSignalSpy texts(session.get(), &ViewerSession::statisticsTextChanged);
    engine()->setSettlingTime(5);
    // Enabling statistics in the session enables them in the engine.
    session->setStatisticsEnabled(true);
    EXPECT_TRUE(engine()->isStatisticsEnabled());
    session->setPoint(QPointF(100.5, 80.5));
    ASSERT_TRUE(session->start());
    ASSERT_TRUE(
        KelvraTest::waitFor([&] { return !texts.isEmpty() && texts.last().at(0).toString().startsWith("Z mean:"); }));
    // Switched off: no text, nothing kept.
    session->setStatisticsEnabled(false);
    // Switching off emits an empty text and clears the engine's history.
    EXPECT_TRUE(texts.last().at(0).toString().isEmpty());
    EXPECT_TRUE(engine()->historySnapshot().empty());
    // Switched on while paused: nothing kept yet, said so.
    session->pause();
    KelvraTest::drainEvents();
    // Paused, no frames arrive to fill the history, so the text says so.
    session->setStatisticsEnabled(true);
    EXPECT_EQ(texts.last().at(0).toString(), ViewerSession::NO_HISTORY_TEXT);
    // The camera gone: the point and its statistics go with its frames.
    session->disconnectCamera();
    // Disconnecting empties the statistics text.
    EXPECT_TRUE(texts.last().at(0).toString().isEmpty());
}
