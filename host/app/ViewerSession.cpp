#include "host/app/ViewerSession.h"

#include "host/engine/HostDataEngine.h"
#include "Kelvra/common/FileNames.h"
#include "Kelvra/models/StreamHub.h"
#include "platform/log/Logger.h"
#include "Tavik/CameraSystem.h"
#include "Tavik/DepthCamera.h"

#include <QDir>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <utility>

#include <unistd.h>

namespace {

// Whether two handles name one object; an object gone since stays itself.
template <class T> bool same(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// Whether Start has anything to play: the camera, or a recording's sets.
bool hasFrameSets(const Kelvra::StreamSource& source)
{
    return source.isLiveStream() || source.length() > 0;
}

// The current folder by its bytes (QDir::currentPath() loses those that are
// not UTF-8); empty when it cannot be told (it was removed, say).
QString currentFolder()
{
    char folder[PATH_MAX];
    return ::getcwd(folder, sizeof folder) ? Kelvra::decodeFileName(QByteArray(folder)) : QString();
}

// A recording's name as the controller lists it: absolute and clean, so that
// one file named two ways is one source. Worked out on the text: a link keeps
// its own name, and a name keeps bytes that are not UTF-8 (QFileInfo would
// pass them through the locale's encoding).
QString recordingPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QString folder = QDir::isAbsolutePath(path) ? QString() : currentFolder();
    return QDir::cleanPath(folder.isEmpty() ? path : folder + QLatin1Char('/') + path);
}

} // namespace

QString ViewerSession::cameraName(const Tavik::DepthCameraPtr& camera)
{
    return QStringLiteral("%1 %2").arg(QString::fromStdString(camera->cameraType()),
                                       QString::fromStdString(camera->id()));
}

ViewerSession::ViewerSession(Tavik::CameraSystem* cameraSystem, Tavik::DepthCameraPtr camera,
                             RecordingOpenTask::OpenReader openReader)
    : QObject(nullptr)
    , cameraSystem(cameraSystem)
    , openReader(std::move(openReader))
    , hub(std::make_unique<Kelvra::StreamHub>(cameraSystem, std::move(camera)))
    , engine(std::make_unique<HostDataEngine>(hub.get()))
{
    qRegisterMetaType<Transport>();
    qRegisterMetaType<Position>();
    // Nothing is on show yet: the views show nothing until the first set.
    blankViews();
    shownSource = hub->getCurrentSource();
    shownCamera = hub->getDepthCamera();

    using Kelvra::StreamHub;
    connect(hub.get(), &StreamHub::sourceSelected, this, &ViewerSession::followSource);
    for (auto signal : {&StreamHub::sourceListChanged, &StreamHub::onDepthCameraSet})
        connect(hub.get(), signal, this, &ViewerSession::followSource);
    for (auto signal : {&StreamHub::onDepthCameraSet, &StreamHub::sourceListChanged})
        connect(hub.get(), signal, this, &ViewerSession::followCamera);
    connect(hub.get(), &StreamHub::stopped, this, &ViewerSession::reportPlaybackStop);
    connect(hub.get(), &StreamHub::started, this, [this] { say(QString()); });
    connect(hub.get(), &StreamHub::sourceListChanged, this, &ViewerSession::announceSources);
    connect(hub.get(), &StreamHub::sourceSelected, this, &ViewerSession::announceSources);
    connect(hub.get(), &StreamHub::sourceSelected, this, &ViewerSession::announceTransport);
    for (auto signal : {&StreamHub::sourceListChanged, &StreamHub::started, &StreamHub::stopped, &StreamHub::paused,
                        &StreamHub::resumed, &StreamHub::onDepthCameraSet})
        connect(hub.get(), signal, this, &ViewerSession::announceTransport);

    connectionCheck = new QTimer(this);
    connectionCheck->setInterval(CONNECTION_CHECK_MS);
    connect(connectionCheck, &QTimer::timeout, this, &ViewerSession::checkConnection);
    followCamera();

    connect(engine.get(), &DataEngine::frameUpdated, this, &ViewerSession::followFrameSize);
    connect(engine.get(), &DataEngine::frameUpdated, this, &ViewerSession::showStatistics);
    connect(engine.get(), &DataEngine::frameUpdated, this, &ViewerSession::announcePosition);
}

ViewerSession::~ViewerSession()
{
    shutdown();
    engine.reset(); // it holds the controller
    hub.reset();
}

void ViewerSession::shutdown()
{
    if (isShutDown)
        return;
    isShutDown = true;
    connectionCheck->stop();
    // The opens under way and waiting are given up; the one under way stops
    // scanning at once, and its thread is joined.
    std::deque<QString> givenUp = std::move(waitingOpens);
    if (opening) {
        givenUp.push_front(opening->path());
        opening.reset();
    }
    for (const QString& path : givenUp)
        emit openFinished(path, false);
    hub->stop();
    engine->stop();
}

Tavik::DepthCameraPtr ViewerSession::camera() const
{
    return hub->getDepthCamera();
}

// --- what the controls show -----------------------------------------------------

QStringList ViewerSession::sourceNames() const
{
    QStringList names;
    for (const auto& source : hub->getSources())
        names << source->getName();
    return names;
}

int ViewerSession::currentSource() const
{
    return hub->getCurrentSourceIndex();
}

ViewerSession::Transport ViewerSession::transport() const
{
    Transport t;
    const auto source = hub->getCurrentSource();
    if (!source)
        return t;
    const bool running = source->isRunning();
    const bool paused = source->isPaused();
    // A paused recording is not running, a paused camera is: either goes on with Resume.
    t.canStart = !running && !paused && hasFrameSets(*source);
    t.canPause = running && !paused;
    t.canResume = paused;
    t.canStop = running || paused;
    t.seekable = source->isSeekable();
    t.length = t.seekable ? std::max(0, source->length()) : 0;
    return t;
}

ViewerSession::Position ViewerSession::position() const
{
    Position p;
    const auto source = hub->getCurrentSource();
    if (!source || !source->isSeekable()) {
        if (source && source->isLiveStream())
            p.text = QStringLiteral("live");
        return p;
    }
    // The set on show, counted from 1 (0 for none); the reader's own position
    // is the set after it while playing. With none on show the position
    // stands where Start goes on.
    const int length = source->length();
    const int64_t shown = source->deliveredPosition();
    const int64_t at = shown >= 0 ? shown : source->startPosition();
    p.at = static_cast<int>(std::clamp<int64_t>(at, 0, std::max(0, length - 1)));
    const int64_t number = length > 0 && shown >= 0 ? std::min<int64_t>(shown, length - 1) + 1 : 0;
    p.text = QStringLiteral("%1 / %2").arg(number).arg(length);
    return p;
}

void ViewerSession::announceSources()
{
    emit sourcesChanged(sourceNames(), currentSource());
}

void ViewerSession::announceTransport()
{
    emit transportChanged(transport());
    announcePosition();
}

void ViewerSession::announcePosition()
{
    emit positionChanged(position());
}

void ViewerSession::say(const QString& text)
{
    status = text;
    emit statusChanged(text);
}

void ViewerSession::reportError(const QString& text)
{
    Logger::writeLog(Tavik::LOG_ERROR, text);
    say(text);
}

// --- what plays --------------------------------------------------------------

bool ViewerSession::start()
{
    const auto source = hub->getCurrentSource();
    if (!source || isShutDown)
        return false;
    // A paused camera streams on; a paused recording has no playback thread
    // left, only start() goes on with it.
    if (source->isPaused() && source->isLiveStream())
        return source->resume();
    if (source->isRunning())
        return true;
    return hasFrameSets(*source) && hub->start();
}

bool ViewerSession::pause()
{
    return hub->pause();
}

bool ViewerSession::stop()
{
    return hub->stop();
}

void ViewerSession::seek(int position)
{
    const auto source = hub->getCurrentSource();
    if (source && source->isSeekable())
        source->seek(position);
}

void ViewerSession::holdPlayback()
{
    const auto source = hub->getCurrentSource();
    playsOnRelease = source && source->isSeekable() && source->isRunning() && hub->pause();
}

void ViewerSession::releasePlayback(int position)
{
    seek(position); // shown at once, and where playback goes on
    if (std::exchange(playsOnRelease, false))
        start();
}

void ViewerSession::chooseSource(int index)
{
    // The current source again changes nothing (selecting it would stop it).
    if (isShutDown || index == hub->getCurrentSourceIndex())
        return;
    if (index == hub->getDepthCameraSourceIndex())
        streamCamera();
    else
        select(index);
}

void ViewerSession::select(int index)
{
    if (!hub->setCurrentSource(index))
        return;
    const auto source = hub->getCurrentSource();
    if (hasFrameSets(*source))
        return;
    const QString text = QStringLiteral("Recording %1 has no frame set").arg(source->getName());
    Logger::writeLog(Tavik::LOG_WARNING, text);
    say(text);
}

void ViewerSession::openRecording(const QString& name)
{
    if (isShutDown)
        return;
    const QString path = recordingPath(name);
    if (opening) {
        // Each path waits once; the one opening is not opened twice.
        const bool waits = std::find(waitingOpens.begin(), waitingOpens.end(), path) != waitingOpens.end();
        const QString text = path == opening->path()
            ? QStringLiteral("Recording %1 is being opened already").arg(path)
            : QStringLiteral("Recording %1 opens once %2 is open").arg(path, opening->path());
        if (path != opening->path() && !waits)
            waitingOpens.push_back(path);
        Logger::writeLog(Tavik::LOG_INFO, text);
        say(text);
        return;
    }
    // A file listed already needs no open while it is the file on disk; one
    // replaced or changed since is opened anew, off this thread.
    const int listed = hub->indexOfFile(path);
    const auto* file =
        listed >= 0 ? dynamic_cast<const Kelvra::FileStreamSource*>(hub->getSources()[listed].get()) : nullptr;
    if (file && file->isFileUnchanged()) {
        play(path, listed);
        startNextOpen();
        return;
    }
    if (!cameraSystem) {
        refuse(path, QStringLiteral("no camera system to read the recording with"));
        return;
    }
    opening = std::make_unique<RecordingOpenTask>(path, *cameraSystem, openReader);
    connect(opening.get(), &RecordingOpenTask::progressed, this, &ViewerSession::openProgressed);
    connect(opening.get(), &RecordingOpenTask::finished, this, &ViewerSession::takeOpened, Qt::QueuedConnection);
    emit openStarted(path);
}

void ViewerSession::cancelOpen()
{
    if (opening)
        opening->cancel();
}

void ViewerSession::startNextOpen()
{
    if (opening || waitingOpens.empty() || isShutDown)
        return;
    const QString next = waitingOpens.front();
    waitingOpens.pop_front();
    openRecording(next);
}

void ViewerSession::takeOpened()
{
    if (!opening)
        return;
    const std::unique_ptr<RecordingOpenTask> task = std::move(opening);
    if (task->wasGivenUp()) {
        Logger::writeLog(Tavik::LOG_INFO, QStringLiteral("Opening the recording %1 given up").arg(task->path()));
        emit openFinished(task->path(), false);
    } else if (!task->failure().isEmpty()) {
        refuse(task->path(), task->failure());
    } else {
        // A listed name opened anew takes the listed source's place.
        QString error;
        const int index = hub->addOpenedFileSource(task->path(), task->reader(), &error);
        if (index < 0)
            refuse(task->path(), error);
        else
            play(task->path(), index);
    }
    startNextOpen();
}

void ViewerSession::play(const QString& path, int index)
{
    Logger::writeLog(Tavik::LOG_INFO, QStringLiteral("Recording opened: %1").arg(path));
    const auto source = hub->getSources()[static_cast<std::size_t>(index)];
    select(index);
    const bool started = start();
    // After the start, which clears the status bar.
    const QStringList damage = source->damageNotes();
    for (const QString& note : damage)
        Logger::writeLog(Tavik::LOG_WARNING, QStringLiteral("Recording %1: %2").arg(source->getName(), note));
    if (hasFrameSets(*source) && !damage.isEmpty()) {
        QString text = QStringLiteral("Recording %1: %2").arg(source->getName(), damage.front());
        if (damage.size() > 1)
            text += QStringLiteral(" (and %1 more in the log)").arg(damage.size() - 1);
        say(text);
    }
    emit openFinished(path, started);
}

void ViewerSession::refuse(const QString& path, const QString& why)
{
    const QString text = QStringLiteral("Cannot play the recording %1: %2").arg(path, why);
    Logger::writeLog(Tavik::LOG_ERROR, text);
    emit failed(QStringLiteral("Open Recording Failed"), text);
    emit openFinished(path, false);
}

void ViewerSession::startWhenRunning(const QString& recording)
{
    QTimer::singleShot(0, this, [this, recording] {
        if (recording.isEmpty()) {
            streamCamera();
            return;
        }
        // A recording that cannot be opened leaves the camera to stream, as
        // a start without one does.
        const QString path = recordingPath(recording);
        auto watch = std::make_shared<QMetaObject::Connection>();
        *watch = connect(this, &ViewerSession::openFinished, this, [this, path, watch](const QString& finished) {
            if (finished != path)
                return;
            disconnect(*watch);
            if (hub->indexOfFile(path) < 0)
                streamCamera();
        });
        openRecording(path);
    });
}

void ViewerSession::reportPlaybackStop()
{
    const auto source = hub->getCurrentSource();
    if (!source || source->isRunning())
        return;
    const QString reason = source->stopReason();
    if (reason.isEmpty()) // the end, or stopped
        return;
    const QString stopped = QStringLiteral("Playback of %1 stopped: %2").arg(source->getName(), reason);
    if (!hasFrameSets(*source)) {
        // Nothing left to show: the views let the last set go, as the position does.
        blankViews();
        reportError(stopped + QStringLiteral("; the recording has no frame set left"));
        return;
    }
    // The reason names the set skipped; Start goes on after it, or from the
    // first set when nothing follows it.
    reportError(QStringLiteral("%1; Start goes on with frame set %2 / %3")
                    .arg(stopped)
                    .arg(source->startPosition() + 1)
                    .arg(source->length()));
}

// --- the camera ----------------------------------------------------------------

void ViewerSession::useCamera(const Tavik::DepthCameraPtr& camera)
{
    if (!camera || isShutDown)
        return;
    // The picker hands back what the camera system gave, connected or not.
    if (!camera->isConnected()) {
        const QString text = QStringLiteral("Cannot connect the camera %1").arg(cameraName(camera));
        Logger::writeLog(Tavik::LOG_ERROR, text);
        emit failed(QStringLiteral("Connect Camera Failed"), text);
        return;
    }
    if (camera != hub->getDepthCamera()) {
        // The camera left is not disconnected: picked again, it comes back as it was.
        emit cameraLeaving();
        hub->setDepthCamera(camera);
        Logger::writeLog(Tavik::LOG_INFO, QStringLiteral("Camera connected: %1").arg(cameraName(camera)));
    }
    streamCamera();
}

// The live source made current, streaming.
void ViewerSession::streamCamera()
{
    const int live = hub->getDepthCameraSourceIndex();
    if (live < 0 || isShutDown)
        return;
    if (hub->getCurrentSourceIndex() != live)
        select(live);
    if (!start())
        reportError(QStringLiteral("Cannot start the camera %1").arg(cameraName(hub->getDepthCamera())));
}

void ViewerSession::disconnectCamera()
{
    if (!hub->getDepthCamera())
        return;
    emit cameraLeaving();
    hub->disconnectDepthCamera();
}

void ViewerSession::checkConnection()
{
    const Tavik::DepthCameraPtr camera = hub->getDepthCamera();
    if (!camera || camera->isConnected())
        return;
    reportError(QStringLiteral("Camera lost: %1").arg(cameraName(camera)));
    disconnectCamera();
}

void ViewerSession::followCamera()
{
    if (hub->getDepthCamera() && !isShutDown)
        connectionCheck->start();
    else
        connectionCheck->stop();
    emit cameraChanged();
}

// --- what the views show ---------------------------------------------------------

void ViewerSession::followSource()
{
    const auto source = hub->getCurrentSource();
    const auto camera = source && source->isLiveStream() ? hub->getDepthCamera() : nullptr;
    if (same(shownSource, source) && same(shownCamera, camera))
        return;
    shownSource = source;
    shownCamera = camera;
    blankViews();
}

void ViewerSession::blankViews()
{
    // The engine's empty set: every view, chart and cloud shows nothing
    // until the next set, and a view shown again stays blank.
    engine->clearFrames();
    forgetPoint();
}

void ViewerSession::followFrameSize()
{
    const auto size = engine->frameSize();
    if (size == shownFrameSize)
        return;
    const bool hadFrames = shownFrameSize.has_value();
    shownFrameSize = size;
    if (!hadFrames)
        return;
    // The point under the mouse named a pixel of the old frames.
    forgetPoint();
    emit frameSizeChanged();
}

void ViewerSession::forgetPoint()
{
    mousePoint.reset();
    emit pointForgotten();
    emit statisticsTextChanged(QString());
}

void ViewerSession::setStatisticsEnabled(bool on)
{
    engine->setStatisticsEnabled(on);
    if (!on)
        emit statisticsTextChanged(QString());
    showStatistics();
}

// The statistics follow the pointer, also when no frame comes.
void ViewerSession::setPoint(QPointF point)
{
    mousePoint = point;
    showStatistics();
}

void ViewerSession::showStatistics()
{
    if (!engine->isStatisticsEnabled() || !mousePoint)
        return;
    const QString text = engine->statisticsText(*mousePoint);
    // Ticked while paused, or at the end of a recording: nothing kept yet.
    emit statisticsTextChanged(text.isEmpty() ? NO_HISTORY_TEXT : text);
}
