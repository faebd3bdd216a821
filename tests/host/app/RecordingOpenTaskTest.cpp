// The open of a recording as a task: its thread, its progress, its cancel and
// its one outcome.

#include "tests/host/app/SessionTestSupport.h"

#include <QSignalSpy>

#include <new>
#include <stdexcept>

TEST(RecordingOpenTaskTest, CancelGivesTheScanUpAtOnce)
{
    QTemporaryDir dir;
    const QString holes = SessionTest::holesRecording(dir);
    Tavik::CameraSystem system;
    RecordingOpenTask task(holes, system);
    QSignalSpy progressed(&task, &RecordingOpenTask::progressed);
    QSignalSpy finished(&task, &RecordingOpenTask::finished);
    // Each thousandth once, in order, while the scan goes on.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return progressed.count() >= 3; }));
    for (int k = 1; k < progressed.count(); ++k)
        EXPECT_GT(progressed.at(k).at(0).toInt(), progressed.at(k - 1).at(0).toInt());
    EXPECT_GE(task.progress(), progressed.last().at(0).toInt()); // the signal comes after
    EXPECT_TRUE(finished.isEmpty());
    task.cancel();
    EXPECT_TRUE(KelvraTest::waitFor([&] { return finished.count() == 1; }, 2000));
    EXPECT_TRUE(task.wasGivenUp());
    EXPECT_FALSE(task.reader());
    EXPECT_TRUE(task.failure().isEmpty());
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
    const Case cases[] = {
        {[] { throw std::runtime_error("the disk went away"); }, QStringLiteral("the disk went away")},
        {[] { throw std::bad_alloc(); }, QStringLiteral("not enough memory to open it")},
        {[] { throw 42; }, QStringLiteral("it could not be opened")},
        {[] {}, QStringLiteral("it could not be opened")}, // no reader, nothing thrown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure.toStdString());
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
