/*
 * Keeps the list of stream sources (a live camera source and recorded files), picks one as
 * current, and fans its frames out to callbacks registered per frame type. Selecting a source
 * stops the one before, moves the frame callback and, on request, the power callback to the new
 * one, and relays its start, stop and pause signals through this object. Frame callback lists are
 * copy-on-write: registration builds a new list under callbacksMutex_, while a frame thread takes
 * a snapshot under that mutex and calls it unlocked. Erasing a source shifts
 * depthCameraSourceIndex and currentSourceIndex so they keep pointing at the same entries.
 */
#include "Kelvra/models/StreamHub.h"

#include "Kelvra/common/Diagnostics.h"
#include "platform/log/Logger.h"

#include <algorithm>
#include <string>
#include <utility>

namespace Kelvra {

StreamHub::StreamHub(Tavik::CameraSystem* system, Tavik::DepthCameraPtr camera)
    : QObject(nullptr)
    , depthCamera(camera)
    , cameraSystem(system)
{
    // Every list starts empty rather than null, so the fan-out and the registration dereference
    // without a test.
    for (auto& list : callbacks)
        list = std::make_shared<const CallbackList>();
    if (camera)
        addDepthCameraSource();
}

StreamHub::~StreamHub()
{
    // Cut every source off from this object first, then stop what still
    // delivers, so no frame thread is inside callbackInternal once the
    // members go.
    std::vector<SourcePtr> all = sources;
    // A current source that was removed from the list is still held by currentSource and may still
    // deliver, so it is cut off and stopped too.
    if (currentSource && std::find(all.begin(), all.end(), currentSource) == all.end())
        all.push_back(currentSource);
    for (const auto& source : all) {
        QObject::disconnect(source.get(), nullptr, this, nullptr);
        source->removeCallback();
        source->removePowerChangedCallback();
    }
    for (const auto& source : all) {
        if (source->isRunning())
            source->stop();
    }
    // Dropping the last references here destroys the sources while the members they called into
    // still exist.
    all.clear();
    currentSource.reset();
    sources.clear();
}

// --- Sources, selection and transport ------------------------------------------

void StreamHub::addDepthCameraSource()
{
    appendLiveSource();
    setCurrentSource(depthCameraSourceIndex);
}

// Unlike addDepthCameraSource, selects without a power callback and drops the relays of the source
// that was current.
void StreamHub::addDepthCameraSource1()
{
    appendLiveSource();
    setCurrentSource1(depthCameraSourceIndex);
}

void StreamHub::appendLiveSource()
{
    // The new live source is always last, so its index is the list size less one.
    sources.push_back(std::make_shared<DepthCameraStreamSource>(depthCamera.load()));
    depthCameraSourceIndex = static_cast<int>(sources.size()) - 1;
    emit sourceListChanged();
}

int StreamHub::addFileStreamSource(const QString& filename, QString* error)
{
    // A file already listed is not opened twice: its index comes back, with the error of the
    // listed source.
    if (const int listed = indexOfFile(filename); listed >= 0) {
        // indexOfFile matches only FileStreamSource entries, so the cast cannot go wrong here.
        if (error)
            *error = static_cast<const FileStreamSource&>(*sources[static_cast<std::size_t>(listed)]).errorString();
        return listed;
    }
    // Listed even when the file cannot be played; the caller learns why from `error`.
    auto file = std::make_shared<FileStreamSource>(filename, cameraSystem);
    if (error)
        *error = file->errorString();
    return appendSource(std::move(file));
}

int StreamHub::addOpenedFileSource(const QString& filename, std::shared_ptr<Tavik::FrameStreamReader> reader,
                                   QString* error)
{
    auto file = std::make_shared<FileStreamSource>(filename, cameraSystem, std::move(reader));
    if (error)
        *error = file->errorString();
    // Unlike addFileStreamSource, an unplayable reader is never listed and -1 is returned.
    if (!file->isInitialized())
        return -1;
    const int listed = indexOfFile(filename);
    if (listed < 0)
        return appendSource(std::move(file));
    // Held until the new source is in place: the old one stops as it goes.
    const SourcePtr replaced = std::exchange(sources[static_cast<std::size_t>(listed)], std::move(file));
    // Reselecting the same index stops `replaced` through currentSource and hands the frame and
    // power callbacks to the new source.
    if (replaced == currentSource)
        selectSource(listed, true, false);
    emit sourceListChanged();
    return listed;
}

int StreamHub::appendSource(SourcePtr source)
{
    sources.push_back(std::move(source));
    emit sourceListChanged();
    return static_cast<int>(sources.size()) - 1;
}

int StreamHub::indexOfFile(const QString& filename) const
{
    for (int i = 0; i < static_cast<int>(sources.size()); ++i) {
        // Names are compared as plain strings, so two spellings of one path count as two files.
        const auto* file = dynamic_cast<const FileStreamSource*>(sources[i].get());
        if (file && file->filename == filename)
            return i;
    }
    return -1;
}

bool StreamHub::removeStreamSource(int index)
{
    if (index < 0 || index >= static_cast<int>(sources.size()))
        return false;
    const SourcePtr target = sources[index];
    // Removing the live source is a disconnection from the user interface only: the camera system
    // is not told.
    if (dynamic_cast<DepthCameraStreamSource*>(target.get()))
        disconnectDepthCamera(true);
    // disconnectDepthCamera removes the listed live source itself; remove the
    // target only when it is still listed, wherever it stands now.
    auto it = std::find(sources.begin(), sources.end(), target);
    if (it != sources.end())
        eraseSource(static_cast<int>(it - sources.begin()));
    emit sourceListChanged();
    return true;
}

bool StreamHub::setCurrentSource(int pos)
{
    return selectSource(pos, true, false);
}

bool StreamHub::setCurrentSource1(int pos)
{
    return selectSource(pos, false, true);
}

bool StreamHub::selectSource(int pos, bool installPowerCallback, bool dropOldRelays)
{
    if (pos < 0 || pos >= static_cast<int>(sources.size())) {
        // For an empty list this prints the valid range as [0, -1].
        diag::printTuple("StreamHub: Invalid source ID = ", pos, ", Valid = [0, ",
                         static_cast<int>(sources.size()) - 1);
        return false;
    }
    if (currentSource) {
        // Stopped before its callback goes, so no frame of the old source arrives through a
        // half-removed path.
        currentSource->stop();
        currentSource->removeCallback();
        // With dropOldRelays the old source keeps its power callback; without it, it keeps its
        // relays.
        if (dropOldRelays)
            disconnectRelays(currentSource.get());
        else
            currentSource->removePowerChangedCallback();
    }
    currentSource = sources[pos];
    currentSourceIndex = pos;
    // Installed before the relays, so a start relayed from this source already finds its frames
    // routed here.
    currentSource->setCallback(FrameCallback(this, &StreamHub::callbackInternal));
    if (installPowerCallback)
        currentSource->setPowerChangedCallback(
            [this](const Tavik::DepthCameraPtr& camera, int level) { onPowerChangedCallbackInternal(camera, level); });
    // Any signal of the chosen source now reaches this object's signals, even from another thread.
    connectRelays(currentSource.get());
    emit sourceSelected(pos);
    return true;
}

void StreamHub::connectRelays(StreamSource* source)
{
    // Signal to signal, automatic type: a source signal emitted on a playback
    // thread reaches this object's signal through its event loop. Unique, so
    // selecting a source again adds no second relay; a source selected before
    // keeps the relay it has.
    const auto type = Qt::ConnectionType(Qt::AutoConnection | Qt::UniqueConnection);
    connect(source, &StreamSource::started, this, &StreamHub::started, type);
    connect(source, &StreamSource::beforestart, this, &StreamHub::beforestart, type);
    connect(source, &StreamSource::stopped, this, &StreamHub::stopped, type);
    connect(source, &StreamSource::paused, this, &StreamHub::paused, type);
    connect(source, &StreamSource::resumed, this, &StreamHub::resumed, type);
}

void StreamHub::disconnectRelays(StreamSource* source)
{
    QObject::disconnect(source, &StreamSource::started, this, &StreamHub::started);
    QObject::disconnect(source, &StreamSource::beforestart, this, &StreamHub::beforestart);
    QObject::disconnect(source, &StreamSource::stopped, this, &StreamHub::stopped);
    QObject::disconnect(source, &StreamSource::paused, this, &StreamHub::paused);
    QObject::disconnect(source, &StreamSource::resumed, this, &StreamHub::resumed);
}

// Example: with sources [live, a, b] and currentSourceIndex 2, erasing 0 leaves
// depthCameraSourceIndex -1 and currentSourceIndex 1.
void StreamHub::eraseSource(int index)
{
    // Held until the positions are right: the source may be destroyed here,
    // and its last signals may reach receivers that look at the list.
    const SourcePtr removed = sources[index];
    sources.erase(sources.begin() + index);
    if (depthCameraSourceIndex == index)
        depthCameraSourceIndex = -1;
    else if (depthCameraSourceIndex > index)
        --depthCameraSourceIndex;
    if (currentSourceIndex == index)
        currentSourceIndex = -1;
    else if (currentSourceIndex > index)
        --currentSourceIndex;
}

std::shared_ptr<DepthCameraStreamSource> StreamHub::liveSource() const
{
    if (depthCameraSourceIndex < 0 || depthCameraSourceIndex >= static_cast<int>(sources.size()))
        return nullptr;
    // Null when the entry at that index is not a live camera source.
    return std::dynamic_pointer_cast<DepthCameraStreamSource>(sources[depthCameraSourceIndex]);
}

bool StreamHub::start()
{
    return currentSource && currentSource->start();
}

bool StreamHub::pause()
{
    return currentSource && currentSource->pause();
}

bool StreamHub::stop()
{
    return currentSource && currentSource->stop();
}

bool StreamHub::isRunning() const
{
    return currentSource && currentSource->isRunning();
}

bool StreamHub::isPaused() const
{
    return currentSource && currentSource->isPaused();
}

bool StreamHub::setCameraSystem(Tavik::CameraSystem* system)
{
    // Set once: a second call is refused, even with the same system.
    if (cameraSystem)
        return false;
    cameraSystem = system;
    return true;
}

// --- Frame fan-out ---------------------------------------------------------------

bool StreamHub::registerCallback(Tavik::FrameType type, FrameCallback callback)
{
    if (!Tavik::isValidFrameType(type))
        return false;
    // `old` holds the previous list until the lock is released, so it is freed outside the mutex.
    std::shared_ptr<const CallbackList> old;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        // A frame thread still walking the previous list is unaffected by this copy.
        auto next = std::make_shared<CallbackList>(*callbacks[type]);
        next->push_back(std::move(callback));
        old = std::exchange(callbacks[type], std::move(next));
    }
    return true;
}

bool StreamHub::clearCallback(Tavik::FrameType type, const FrameCallback& callback)
{
    if (!Tavik::isValidFrameType(type))
        return false;
    std::shared_ptr<const CallbackList> old;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        const CallbackList& list = *callbacks[type];
        // Compares with FrameCallback's equality and removes only the first match, so a callback
        // registered twice needs two calls.
        auto it = std::find(list.begin(), list.end(), callback);
        if (it == list.end())
            return false;
        auto next = std::make_shared<CallbackList>(list);
        // The position found in the old list is applied to its copy, which has the same order.
        next->erase(next->begin() + (it - list.begin()));
        old = std::exchange(callbacks[type], std::move(next));
    }
    return true;
}

void StreamHub::callbackInternal(const Tavik::DepthCameraPtr& camera, const Tavik::FramePtr& frame,
                                 Tavik::FrameType type)
{
    if (!Tavik::isValidFrameType(type))
        return;
    std::shared_ptr<const CallbackList> list;
    {
        std::lock_guard<std::mutex> lock(callbacksMutex_);
        // Only the pointer copy is locked; calling unlocked lets a callback register or clear
        // callbacks without deadlocking on this non-recursive mutex.
        list = callbacks[type];
    }
    for (const FrameCallback& callback : *list) {
        if (callback)
            callback(camera, frame, type);
    }
}

// --- Camera connection ------------------------------------------------------------

void StreamHub::setDepthCamera(Tavik::DepthCameraPtr camera)
{
    depthCamera.store(camera);
    emit onDepthCameraSet();
    if (auto live = liveSource()) {
        const bool wasRunning = currentSource && currentSource->isRunning();
        const bool liveIsCurrent = currentSource == live;
        // Only a running current live source is stopped and started again around the swap; others
        // just take the camera.
        if (liveIsCurrent && wasRunning)
            live->stop();
        live->setDepthCamera(camera);
        if (liveIsCurrent && wasRunning)
            live->start();
    } else {
        // No live source listed: one is added and made current, which stops whatever was current.
        addDepthCameraSource();
        if (auto added = liveSource())
            added->setDepthCamera(camera);
    }
    emit sourceSelected(currentSourceIndex);
}

void StreamHub::resetDepthCamera()
{
    const Tavik::DepthCameraPtr camera = depthCamera.load();
    if (!camera)
        return;
    // Stops the current source, whether it is the live one or a recording.
    stop();
    diag::printLine("source" + (currentSource ? currentSource->getName().toStdString() : std::string("None")));
    diag::printLine("idx" + std::to_string(depthCameraSourceIndex));
    const auto live = liveSource();
    if (live && currentSource == live) {
        diag::printLine("delete camera source" + std::to_string(sources.size()));
        currentSource.reset();
        // The live source is erased only when it is current; otherwise it stays listed but
        // depthCameraSourceIndex no longer names it.
        eraseSource(depthCameraSourceIndex);
        diag::printLine("after delete camera source" + std::to_string(sources.size()));
    }
    depthCameraSourceIndex = -1;
    // Also printed when there is no camera system to disconnect with.
    if (!cameraSystem || !cameraSystem->disconnect(camera, true))
        diag::printLine("disconnect failed");
    depthCamera.store(nullptr);
    diag::printLine("reset finished");
    emit sourceListChanged();
}

void StreamHub::disconnectDepthCamera(bool onlyFromUI)
{
    diag::printLine("disconnectDepthCamera" + std::string(47, '>'));
    const Tavik::DepthCameraPtr camera = depthCamera.load();
    if (!camera) {
        diag::printLine("depthCamera is not valid , can't perform disconnectDepthCamera");
        return;
    }
    // A recording that is current plays on: losing the camera is nothing to it.
    const auto live = liveSource();
    if (live && currentSource == live)
        stop();
    // onlyFromUI leaves the camera connected in the camera system and only forgets it here.
    if (!onlyFromUI) {
        if (cameraSystem && cameraSystem->disconnect(camera, true))
            Logger::writeLog(Tavik::LOG_INFO, QStringLiteral("succeed  to disconnect depth camera"));
        else
            Logger::writeLog(Tavik::LOG_ERROR, QStringLiteral("Failed to disconnect depth camera"));
    }
    depthCamera.store(nullptr);
    if (live) {
        // Reset first, so eraseSource below releases the last reference held by this object.
        if (currentSource == live)
            currentSource.reset();
        live->disconnect();
        eraseSource(depthCameraSourceIndex);
    }
    depthCameraSourceIndex = -1;
    emit sourceListChanged();
    emit onDepthCameraSet();
}

// --- Power relay -------------------------------------------------------------------

void StreamHub::registerPowerSupplierChangedCallback(PowerCallback callback)
{
    // An empty callback is stored as null, which clears the relay.
    powerChangedCallback.store(callback ? std::make_shared<const PowerCallback>(std::move(callback)) : nullptr);
}

void StreamHub::onPowerChangedCallbackInternal(const Tavik::DepthCameraPtr& camera, int powerLevel)
{
    // The loaded snapshot stays alive through the call even if another thread replaces the
    // callback meanwhile.
    if (auto callback = powerChangedCallback.load())
        (*callback)(camera, powerLevel);
    // Emitted whether or not a callback is registered.
    emit onPowerChanged(powerLevel);
}

} // namespace Kelvra
