// The open of a recording as a task: its thread, its progress, its cancel and
// its one outcome.

#include "tests/host/app/SessionTestSupport.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>

// Checks that RecordingOpenTask opens a recording away from the calling thread. While it works it
// emits rising progress in thousandths, and it ends with exactly one finished signal. Its outcome
// is a reader, a failure text, or a given-up flag. The last three tests pass their own open
// function, which receives the path, the camera system and a progress callback. That lets them
// pace the progress step by step or make the open throw.
TEST(RecordingOpenTaskTest, CancelGivesTheScanUpAtOnce)
{
    QTemporaryDir dir;
    // An open of this file scans far longer than any wait here, so cancel() is the only way
    // finished can arrive within the 2000 ms.
    const QString holes = SessionTest::holesRecording(dir);
    Tavik::CameraSystem system;
    RecordingOpenTask task(holes, system);
    QSignalSpy progressed(&task, &RecordingOpenTask::progressed);
    QSignalSpy finished(&task, &RecordingOpenTask::finished);
    // Each thousandth once, in order, while the scan goes on.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return progressed.count() >= 3; }));
    for (int k = 1; k < progressed.count(); ++k)
        EXPECT_GT(progressed.at(k).at(0).toInt(), progressed.at(k - 1).at(0).toInt());
    // progress() is read after the spy has seen the signals, so it must be at least the last value
    // emitted.
    EXPECT_GE(task.progress(), progressed.last().at(0).toInt()); // the signal comes after
    EXPECT_TRUE(finished.isEmpty());
    task.cancel();
    EXPECT_TRUE(KelvraTest::waitFor([&] { return finished.count() == 1; }, 2000));
    EXPECT_TRUE(task.wasGivenUp());
    // Giving up leaves neither a reader nor a failure text.
    EXPECT_FALSE(task.reader());
    EXPECT_TRUE(task.failure().isEmpty());
}

TEST(RecordingOpenTaskTest, ProgressIsInThousandthsOfTheFile)
{
    // The reader tells a quarter, half and all of the file, each time waiting
    // until the test has seen it.
    Tavik::CameraSystem system;
    const uint64_t total = 4096;
    // With 4096 bytes the steps are 1024, 2048 and 4096, which give exactly 250, 500 and the full
    // file.
    const uint64_t steps[] = {total / 4, total / 2, total};
    std::mutex mutex;
    std::condition_variable changed;
    int seen = 0;
    const auto release = [&](int upTo) {
        std::lock_guard<std::mutex> lock(mutex);
        seen = upTo;
        changed.notify_all();
    };
    RecordingOpenTask task(
        QStringLiteral(KELVRA_SAMPLE_RECORDING), system,
        [&](const std::string&, Tavik::CameraSystem&, const Tavik::FrameStreamReader::OpenProgress& progress) {
            for (int k = 0; k < 3; ++k) {
                progress(steps[k], total);
                std::unique_lock<std::mutex> lock(mutex);
                // The open waits until the test has checked step k, so each progress value is seen
                // alone; the budget bounds the wait if the test stops early.
                changed.wait_for(lock, KelvraTest::budget(std::chrono::seconds(30)), [&] { return seen > k; });
            }
            return std::shared_ptr<Tavik::FrameStreamReader>();
        });
    // Whatever fails below, the reader is let go before the task joins it.
    const auto releaseAll = qScopeGuard([&] { release(3); });
    QSignalSpy progressed(&task, &RecordingOpenTask::progressed);
    QSignalSpy finished(&task, &RecordingOpenTask::finished);
    // All of the file is still 999 until the open has finished.
    const int expected[] = {250, 500, 999};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(KelvraTest::waitFor([&] { return progressed.count() == k + 1; }));
        EXPECT_EQ(progressed.last().at(0).toInt(), expected[k]);
        EXPECT_EQ(task.progress(), expected[k]);
        EXPECT_TRUE(finished.isEmpty());
        release(k + 1);
    }
    ASSERT_TRUE(KelvraTest::waitFor([&] { return finished.count() == 1; }));
    // Finishing adds no fourth progress signal, so 1000 is never emitted.
    EXPECT_EQ(progressed.count(), 3);
}

TEST(RecordingOpenTaskTest, TheOutcomeOfAGoodFileIsItsReader)
{
    Tavik::CameraSystem system;
    RecordingOpenTask task(QStringLiteral(KELVRA_SAMPLE_RECORDING), system);
    EXPECT_EQ(task.path(), KELVRA_SAMPLE_RECORDING);
    QSignalSpy finished(&task, &RecordingOpenTask::finished);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return finished.count() == 1; }));
    ASSERT_TRUE(task.reader());
    EXPECT_TRUE(task.reader()->isStreamGood());
    EXPECT_FALSE(task.wasGivenUp());
    EXPECT_TRUE(task.failure().isEmpty());
    // After queued events run, there is still only one finished: no second outcome follows.
    KelvraTest::drainEvents();
    EXPECT_EQ(finished.count(), 1);
}

TEST(RecordingOpenTaskTest, WhatTheReaderThrowsIsTheFailure)
{
    Tavik::CameraSystem system;
    struct Case {
        std::function<void()> raise;
        QString failure;
    };
    // The expected texts show the mapping: a runtime_error's message, a fixed text for bad_alloc,
    // and a generic text for any other throw or for a null reader.
    const Case cases[] = {
        {[] { throw std::runtime_error("the disk went away"); }, QStringLiteral("the disk went away")},
        {[] { throw std::bad_alloc(); }, QStringLiteral("not enough memory to open it")},
        {[] { throw 42; }, QStringLiteral("it could not be opened")},
        {[] {}, QStringLiteral("it could not be opened")}, // no reader, nothing thrown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
        // The open writes this on its own thread; it is read only after finished has arrived.
        std::thread::id openedOn;
        RecordingOpenTask task(
            QStringLiteral(KELVRA_SAMPLE_RECORDING), system,
            [&](const std::string&, Tavik::CameraSystem&, const Tavik::FrameStreamReader::OpenProgress&) {
                openedOn = std::this_thread::get_id();
                c.raise();
                return std::shared_ptr<Tavik::FrameStreamReader>();
            });
        QSignalSpy finished(&task, &RecordingOpenTask::finished);
        ASSERT_TRUE(KelvraTest::waitFor([&] { return finished.count() == 1; }));
        EXPECT_NE(openedOn, std::this_thread::get_id());
        EXPECT_EQ(task.failure(), c.failure);
        EXPECT_FALSE(task.reader());
        EXPECT_FALSE(task.wasGivenUp());
    }
}
