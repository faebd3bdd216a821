/*
 * Records a requested number of frame sets from a connected camera into a frame stream, given
 * either a path or a file descriptor. A tap registered on the camera state copies each delivered
 * set into a mutex-guarded queue. The recording loop waits on a condition variable, takes one set
 * at a time and writes it. When the camera runs manually, the loop asks for one set on each pass.
 * At the end the tap is removed, the camera is stopped only if this code started it, and the
 * writer is closed; the first problem seen becomes the error text.
 */
#include "Detail.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <unistd.h>

namespace Tavik {

namespace {

// Always returns false, so callers can return its result directly.
bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Records from a connected camera into an open writer.
bool record(const DepthCameraPtr& camera, FrameStreamWriter& writer, int sets, std::string* error)
{
    auto& state = *camera->state();
    std::mutex m;
    std::condition_variable cv;
    std::deque<FrameSet> queue;
    int taken = 0;
    // The tap runs on the delivering thread and queues only the first `sets` sets, but it notifies
    // on every one. A negative token means the state refused the tap.
    const int token = state.addTap([&](const FrameSet& set) {
        std::lock_guard<std::mutex> lock(m);
        if (taken < sets) {
            ++taken;
            queue.push_back(set);
        }
        cv.notify_all();
    });
    if (token < 0)
        return fail(error, "camera disconnected");
    // A camera that was already running is left running afterwards.
    const bool startedHere = !camera->isRunning();
    if (startedHere && !camera->start()) {
        state.removeTap(token);
        return fail(error, "camera refused to start");
    }

    std::string problem;
    int written = 0;
    // Five seconds plus three frame periods; at 30 frames per second that is 5000 + 100 = 5100 ms.
    const auto patience =
        std::chrono::milliseconds(5000) + std::chrono::milliseconds(static_cast<int>(3000.0 / state.frameRate()));
    while (written < sets && problem.empty()) {
        if (state.isManualRun())
            state.deliverFrameSets(1);
        FrameSet set;
        {
            std::unique_lock<std::mutex> lock(m);
            // The predicate also wakes on a disconnect, so a lost camera does not wait out the
            // whole timeout.
            if (!cv.wait_for(lock, patience, [&] { return !queue.empty() || !camera->isConnected(); })) {
                problem = "no frames from the camera";
                break;
            }
            // The predicate held with an empty queue, so the wake came from the disconnect.
            if (queue.empty()) {
                problem = "camera disconnected";
                break;
            }
            // The set is moved out under the lock, so the write runs without `m` and the tap is
            // not blocked meanwhile.
            set = std::move(queue.front());
            queue.pop_front();
        }
        if (!writer.write(set))
            problem = detail::writeFailure(writer, "write failed");
        else
            ++written;
    }
    // The tap captures these locals by reference, so it must be gone before the function returns.
    state.removeTap(token);
    if (startedHere)
        camera->stop();
    // Close always runs; its failure is reported only when nothing failed earlier.
    if (!writer.close() && problem.empty())
        problem = detail::writeFailure(writer, "write failed");
    return problem.empty() ? true : fail(error, problem);
}

} // namespace

bool recordFromCamera(const DepthCameraPtr& camera, const std::string& path, int sets, std::string* error)
{
    if (!camera || !camera->isConnected())
        return fail(error, "no connected camera");
    FrameStreamWriter writer(path, FrameStreamWriter::headerFor(*camera));
    if (!writer.isOpen())
        return fail(error, detail::writeFailure(writer, "cannot write " + path));
    return record(camera, writer, sets, error);
}

bool recordFromCamera(const DepthCameraPtr& camera, int fd, int sets, std::string* error)
{
    // This overload owns `fd`: it closes the descriptor even when it refuses.
    if (!camera || !camera->isConnected()) {
        if (fd >= 0)
            ::close(fd);
        return fail(error, "no connected camera");
    }
    FrameStreamWriter writer(fd, FrameStreamWriter::headerFor(*camera));
    if (!writer.isOpen())
        return fail(error, detail::writeFailure(writer, "cannot write"));
    return record(camera, writer, sets, error);
}

} // namespace Tavik
