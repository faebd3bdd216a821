#pragma once
// What the tests of the session and of the controls over it share: a session
// over the simulated camera system, recordings made to measure and the lines
// written to the log.

#include "host/app/ViewerSession.h"
#include "host/engine/HostDataEngine.h"
#include "Kelvra/models/StreamHub.h"
#include "platform/base/DataChannels.h"
#include "platform/log/Logger.h"
#include "Tavik/CameraSystem.h"
#include "Tavik/DepthCamera.h"
#include "Tavik/FrameStream.h"
#include "Tavik/Simulation.h"
#include "Tavik/StreamGenerator.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

namespace SessionTest {

// Every line written to the log while it lives, from any thread.
class LogLines {
public:
    LogLines()
    {
        connection = QObject::connect(
            LoggerCore::instance(), &LoggerCore::messageWritten, LoggerCore::instance(),
            [this](Tavik::LogLevel, const QString& text) {
                std::lock_guard<std::mutex> lock(mutex);
                lines << text;
            },
            Qt::DirectConnection);
    }
    ~LogLines() { QObject::disconnect(connection); }
    // How many lines start with `start`.
    int count(const QString& start) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const QString& line : lines)
            n += line.startsWith(start);
        return n;
    }
    bool has(const QString& start) const { return count(start) > 0; }

private:
    mutable std::mutex mutex;
    QStringList lines;
    QMetaObject::Connection connection;
};

// The first camera of the system that connects.
inline Tavik::DepthCameraPtr firstCamera(Tavik::CameraSystem& system)
{
    for (const auto& device : system.scan())
        if (auto camera = system.connect(device); camera && camera->isConnected())
            return camera;
    return nullptr;
}

// A recording of `sets` sets of 8 x 6, `intervalUs` apart, with ids from `firstId`.
inline QString smallRecording(const QTemporaryDir& dir, const QString& name, int sets, int64_t intervalUs,
                              int64_t firstId = 1)
{
    Tavik::StreamGenerator::Spec spec;
    spec.sets = sets;
    spec.width = 8;
    spec.height = 6;
    spec.intervalUs = intervalUs;
    for (int i = 0; i < sets; ++i)
        spec.ids.push_back(firstId + i);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(Tavik::StreamGenerator::write(path.toStdString(), spec));
    return path;
}

// A recording without an index over 64 GiB of holes: an open scans all of
// it, for far longer than any wait of a test.
inline QString holesRecording(const QTemporaryDir& dir)
{
    const QString holes = dir.filePath(QStringLiteral("holes.tvks"));
    {
        Tavik::FrameStreamWriter header(holes.toStdString(), Tavik::StreamHeader{});
    }
    QFile file(holes);
    EXPECT_TRUE(file.resize(file.size() - 16) && file.resize(qint64(64) << 30));
    return holes;
}

// Delivers a camera's sets (in manual delivery) one at a time, each published
// before the next, until `drawn` holds; then nothing is under way.
inline bool showSetsUntil(Tavik::CameraSystem& system, const Tavik::DepthCameraPtr& camera,
                          const HostDataEngine& engine, const std::function<bool()>& drawn)
{
    auto newestId = [&] { return engine.newestFrameSet() ? engine.newestFrameSet()->id : -1; };
    for (int k = 0; k < 100 && !drawn(); ++k) {
        const int64_t shown = newestId();
        if (!system.simulation().deliverFrameSets(camera, 1)
            || !KelvraTest::waitFor([&] { return newestId() > shown; }))
            return false;
    }
    KelvraTest::drainEvents();
    return drawn();
}

// A session over the simulated camera system, holding its first camera.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera = firstCamera(cameraSystem);
        ASSERT_TRUE(camera);
        session = std::make_unique<ViewerSession>(&cameraSystem, camera, openReader());
    }
    void TearDown() override { session.reset(); }

    // How the session opens readers; a test may hand its own.
    virtual RecordingOpenTask::OpenReader openReader() { return RecordingOpenTask::openReader; }

    Kelvra::StreamHub* hub() const { return session->streamHub(); }
    HostDataEngine* engine() const { return session->dataEngine(); }

    // Opens a recording and waits for its outcome: whether it plays.
    bool open(const QString& path)
    {
        QSignalSpy done(session.get(), &ViewerSession::openFinished);
        session->openRecording(path);
        if (!KelvraTest::waitFor([&] { return !done.isEmpty(); }, 60000))
            return false;
        return done.first().at(1).toBool();
    }

    int64_t newestId() const
    {
        const auto set = engine()->newestFrameSet();
        return set ? set->id : -1;
    }

    // The engine's empty set: every view, chart and cloud shows nothing.
    bool showsNothing() const
    {
        const auto& images = engine()->data();
        for (const QString& name : {DataChannels::AMPLITUDE, DataChannels::PHASE, DataChannels::DEPTH})
            if (!images.contains(name) || !images[name].empty())
                return false;
        return newestId() == -1;
    }

    bool showSetsUntil(const Tavik::DepthCameraPtr& from, const std::function<bool()>& shown)
    {
        return SessionTest::showSetsUntil(cameraSystem, from, *engine(), shown);
    }

    QString positionText() const { return session->position().text; }

    KelvraTest::TemporaryDir recordings;
    Tavik::CameraSystem cameraSystem;
    Tavik::DepthCameraPtr camera;
    std::unique_ptr<ViewerSession> session;
    LogLines log;
};

} // namespace SessionTest
