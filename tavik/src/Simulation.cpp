/*
 * Gives tests control over simulated cameras. The device list and the filter offer go into the
 * camera system's state under its mutex, and failure injection goes to its shared failure table.
 * Each per-camera call reaches the camera's CameraState through stateOf and changes its settings
 * inside withLock. An empty camera pointer makes each such call do nothing or return 0 or false.
 * Negative values for rates, periods and delays are stored as 0.
 */
#include "Detail.h"

namespace Tavik {

namespace {

detail::CameraState* stateOf(const DepthCameraPtr& camera)
{
    // Yields null for an empty pointer; every caller below checks it before use.
    return camera ? camera->state().get() : nullptr;
}

} // namespace

Simulation::Simulation(CameraSystem& system)
    : system_(system)
{
}

std::vector<DeviceSpec> Simulation::defaultDevices()
{
    return {
        {"Quenta14Camera", "SIM-14-0001", CameraModel::Quenta14, false, {}, {}},
        {"QuentaDCamera", "SIM-D-0002", CameraModel::QuentaD, false, {}, {}},
        {"QuentaDCamera (degraded)", "SIM-D-0003", CameraModel::Degraded, false, {}, {}},
        {"Quenta14Camera (busy)", "SIM-14-0004", CameraModel::Quenta14, true, {}, {}},
    };
}

void Simulation::setDevices(std::vector<DeviceSpec> devices)
{
    std::lock_guard<std::mutex> lock(system_.state()->m);
    system_.state()->devices = std::move(devices);
}

void Simulation::offerUncreatableFilters(bool offer)
{
    std::lock_guard<std::mutex> lock(system_.state()->m);
    system_.state()->offerUncreatableFilters = offer;
}

void Simulation::failNext(const std::string& operation, int count)
{
    // Takes no lock here, unlike the device and filter setters.
    system_.state()->shared->set(operation, count);
}
void Simulation::clearFailures()
{
    system_.state()->shared->clear();
}

int Simulation::setterCalls(const DepthCameraPtr& camera, const std::string& name) const
{
    auto* s = stateOf(camera);
    if (!s)
        return 0;
    return s->withLock([&] {
        // find is used rather than operator[], so a name that was never called returns 0 without
        // adding an entry.
        auto it = s->setterCounts.find(name);
        return it == s->setterCounts.end() ? 0 : it->second;
    });
}

int Simulation::filterCalls(const DepthCameraPtr& camera) const
{
    auto* s = stateOf(camera);
    // The count is atomic and is read without taking the camera's lock.
    return s ? s->filterCallCount.load() : 0;
}

void Simulation::setDeliverWhilePaused(const DepthCameraPtr& camera, bool deliver)
{
    if (auto* s = stateOf(camera))
        s->withLock([&] { s->settings.deliverWhilePaused = deliver; });
}

void Simulation::setFrameRate(const DepthCameraPtr& camera, double fps)
{
    if (auto* s = stateOf(camera))
        s->withLock([&] { s->settings.frameRateOverride = fps > 0.0 ? fps : 0.0; });
}

void Simulation::setIdDropPeriod(const DepthCameraPtr& camera, int period)
{
    if (auto* s = stateOf(camera))
        s->withLock([&] { s->settings.idDropPeriod = period > 0 ? period : 0; });
}

void Simulation::setManualDelivery(const DepthCameraPtr& camera, bool manual)
{
    if (auto* s = stateOf(camera))
        s->withLock([&] { s->settings.manual = manual; });
}

bool Simulation::deliverFrameSets(const DepthCameraPtr& camera, int count)
{
    auto* s = stateOf(camera);
    // Short-circuits to false when there is no camera state.
    return s && s->deliverFrameSets(count);
}

void Simulation::setSeed(const DepthCameraPtr& camera, uint32_t seed)
{
    if (auto* s = stateOf(camera))
        s->withLock([&] { s->settings.seed = seed; });
}

bool Simulation::setCameraProfile(const DepthCameraPtr& camera, int profileId)
{
    auto* s = stateOf(camera);
    // A disconnected camera refuses the profile without calling setProfile.
    return s && s->connected && s->setProfile(profileId);
}

void Simulation::setTriggerDelay(const DepthCameraPtr& camera, int functionNumber, int milliseconds)
{
    if (auto* s = stateOf(camera))
        s->withLock([&] { s->settings.triggerDelayMs[functionNumber] = milliseconds > 0 ? milliseconds : 0; });
}

void Simulation::unplug(const DepthCameraPtr& camera)
{
    if (auto* s = stateOf(camera))
        s->disconnect();
}

void Simulation::setPowerHook(const DepthCameraPtr& camera, std::function<void(int)> hook)
{
    if (auto* s = stateOf(camera))
        s->withLock([&] {
            // A hook offered while the camera is disconnected is dropped, not stored.
            if (s->connected)
                s->settings.powerHook = std::move(hook);
        });
}

void Simulation::simulatePowerLevel(const DepthCameraPtr& camera, int level)
{
    auto* s = stateOf(camera);
    if (!s)
        return;
    // Called outside the camera's lock: the hook may call the camera.
    auto hook = s->withLock([&] { return s->settings.powerHook; });
    // An empty hook, either never set or dropped on a disconnected camera, is skipped.
    if (hook)
        hook(level);
}

} // namespace Tavik
