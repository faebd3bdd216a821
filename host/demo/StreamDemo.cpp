// Console demo: streams from the simulated camera through StreamHub for a few
// seconds, then plays a recording through it, printing every frame set's id
// and timestamp.
//
//   kelvra-stream-demo [RECORDING] [SECONDS]   (an empty RECORDING: the sample)
//
// What it does goes to standard output, what went wrong to standard error.

#include "Kelvra/common/Diagnostics.h"
#include "Kelvra/common/FileNames.h"
#include "Kelvra/models/StreamHub.h"
#include "Tavik/Tavik.h"
#include "tavik/tools/ToolSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#ifndef KELVRA_SAMPLE_RECORDING
#define KELVRA_SAMPLE_RECORDING ""
#endif

namespace {

constexpr int MAX_SECONDS = 3600;
// A playback still running then is ended there.
constexpr int PLAYBACK_SECONDS = 60;

const char* const USAGE = "usage: kelvra-stream-demo [RECORDING] [SECONDS]\n"
                          "  Streams from the first simulated camera that connects for SECONDS,\n"
                          "  then plays RECORDING, printing each frame set's id and timestamp.\n"
                          "  RECORDING  a recorded stream (.tvks); empty or left out: the sample\n"
                          "  SECONDS    of live capture, a whole number from 1 to 3600 (default 3)\n"
                          "exit status:\n"
                          "  0  every frame set of the recording played\n"
                          "  1  something was damaged, skipped or could not be played: a recording\n"
                          "     cut short, a playback ended by the 60 s limit, no camera to stream\n"
                          "  2  bad arguments\n"
                          "  SIGINT, SIGTERM or SIGHUP stops the demo, which then ends by that signal.\n";

// What a run came to. exitStatus() alone turns it into the exit status.
struct Outcome {
    bool helpShown = false;
    bool badArguments = false;
    bool cameraStreamed = false;
    bool damaged = false; // the open found frame sets lost
    bool ranToEnd = false; // the playback reached the end of the recording
    int played = 0;
    int sets = -1; // of the recording; -1 while it could not be played
    bool written = true; // everything reached standard output

    bool everySetPlayed() const { return cameraStreamed && !damaged && ranToEnd && played == sets; }
};

int exitStatus(const Outcome& outcome)
{
    if (outcome.badArguments)
        return 2;
    return outcome.written && (outcome.helpShown || outcome.everySetPlayed()) ? 0 : 1;
}

struct Arguments {
    QString recording = QStringLiteral(KELVRA_SAMPLE_RECORDING);
    int seconds = 3;
};

// A whole number from 1 to MAX_SECONDS, else 0.
int parseSeconds(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long seconds = std::strtol(text.c_str(), nullptr, 10);
    return seconds <= MAX_SECONDS ? static_cast<int>(seconds) : 0;
}

// The playback's limit: PLAYBACK_SECONDS, or a whole number of seconds from
// 1 to MAX_SECONDS in KELVRA_DEMO_PLAYBACK_S (the tests make it short).
int playbackSeconds()
{
    const char* given = std::getenv("KELVRA_DEMO_PLAYBACK_S");
    const int seconds = given ? parseSeconds(given) : 0;
    return seconds > 0 ? seconds : PLAYBACK_SECONDS;
}

// Nothing: run with `arguments`. Else what answering them came to, the usage
// printed (after what was wrong).
std::optional<Outcome> parseArguments(int argc, char** argv, Arguments& arguments)
{
    Outcome answered;
    const std::string first = argc > 1 ? argv[1] : "";
    if (first == "-h" || first == "--help") {
        std::fputs(USAGE, stdout);
        answered.helpShown = true;
        return answered;
    }
    std::string error;
    if (first.size() > 1 && first[0] == '-')
        error = "unknown option " + first;
    else if (argc > 3)
        error = std::string("one recording and one number of seconds at most, also given ") + argv[3];
    else if (argc > 2) {
        arguments.seconds = parseSeconds(argv[2]);
        if (arguments.seconds == 0)
            error = "SECONDS is a whole number from 1 to " + std::to_string(MAX_SECONDS) + ", not \"" + argv[2] + "\"";
    }
    if (!error.empty()) {
        std::fprintf(stderr, "kelvra-stream-demo: %s\n%s", error.c_str(), USAGE);
        answered.badArguments = true;
        return answered;
    }
    if (!first.empty())
        arguments.recording = Kelvra::decodeFileName(first.c_str());
    return std::nullopt;
}

// A pipe the signal handler writes to, which wakes a running event loop.
int wakePipe[2] = {-1, -1};

void wake(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe[1], &byte, 1);
}

bool interrupted()
{
    return ToolSignals::caught() != 0;
}

// SIGINT, SIGTERM and SIGHUP stop what runs, so that the hub stops and its
// threads are joined before the demo ends by that signal; a second one ends
// it at once.
void catchInterrupts()
{
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0)
        ToolSignals::stopOnSignal(wake);
    // else the signals keep their default action
}

// Refusals, damage and what cut a playback short: one line on standard error.
void tellError(const std::string& text)
{
    std::cerr << text + "\n" << std::flush;
}

std::string frameSets(int count)
{
    return std::to_string(count) + (count == 1 ? " frame set" : " frame sets");
}

// Opens the recording. A scan of a file without a usable index can take
// long: once it has taken half a second, how far it has come is told on
// standard error about once a second. A SIGINT, SIGTERM or SIGHUP gives the open up.
std::shared_ptr<Tavik::FrameStreamReader> openRecording(const std::string& path, Tavik::CameraSystem& system)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point nextTell = Clock::now() + std::chrono::milliseconds(500);
    const auto tell = [&](uint64_t done, uint64_t total) {
        if (interrupted())
            return false;
        const Clock::time_point now = Clock::now();
        if (total > 0 && now >= nextTell) {
            nextTell = now + std::chrono::seconds(1);
            done = std::min(done, total);
            const int percent = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total));
            tellError("Scanning " + path + ": " + std::to_string(percent) + " % (" + std::to_string(done / 1000000)
                      + " of " + std::to_string(total / 1000000) + " MB)");
        }
        return true;
    };
    // The reader lets go of `tell` once open.
    return std::make_shared<Tavik::FrameStreamReader>(path, system, tell);
}

// Runs the event loop until the hub reports `stopped`, the time is up or a
// SIGINT, SIGTERM or SIGHUP came.
void runFor(Kelvra::StreamHub& hub, int milliseconds)
{
    if (interrupted())
        return;
    QEventLoop loop;
    QObject::connect(&hub, &Kelvra::StreamHub::stopped, &loop, &QEventLoop::quit);
    // A coarse timer may fire 5 % early: the limit told is kept to.
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    // The byte the handler wrote stays in the pipe: a signal that came just
    // before exec() still quits the loop.
    std::unique_ptr<QSocketNotifier> wake;
    if (wakePipe[0] >= 0) {
        wake = std::make_unique<QSocketNotifier>(wakePipe[0], QSocketNotifier::Read);
        QObject::connect(wake.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    }
    loop.exec();
}

// Whether everything printed reached standard output (a full disk, a file
// system gone read-only).
bool outputWritten()
{
    std::cout.flush();
    return std::fflush(stdout) == 0 && !std::ferror(stdout) && std::cout.good();
}

Outcome run(const Arguments& arguments)
{
    Outcome outcome;
    const QString& recording = arguments.recording;
    const int seconds = arguments.seconds;

    Tavik::CameraSystem system;
    Tavik::DepthCameraPtr camera;
    // The first simulated camera that connects, or the one so described in
    // KELVRA_DEMO_CAMERA (the tests name one whose connection fails).
    const char* const wanted = std::getenv("KELVRA_DEMO_CAMERA");
    for (const auto& device : system.scan()) {
        if (wanted && device->description() != wanted)
            continue;
        if ((camera = system.connect(device)) && camera->isConnected()) {
            Kelvra::diag::printLine("Camera: " + device->description() + " (" + device->id() + ")");
            break;
        }
        camera.reset();
    }

    Kelvra::StreamHub hub(&system, camera);
    // The recording is opened first: one that cannot be played is said
    // before the camera streams.
    if (recording.isEmpty()) {
        tellError("No recording given");
        return outcome;
    }
    const std::string name = Kelvra::encodeFileName(recording).toStdString();
    QString why;
    const int pos = hub.addOpenedFileSource(recording, openRecording(name, system), &why);
    if (interrupted())
        return outcome;
    const auto file =
        pos >= 0 ? std::dynamic_pointer_cast<Kelvra::FileStreamSource>(hub.getSources().at(pos)) : nullptr;
    if (!file) {
        tellError("Cannot play " + name + ": " + why.toStdString());
        return outcome;
    }
    outcome.sets = file->length();

    std::atomic<int> sets{0};
    // Null while nothing is counted: a playback stopped while it runs shows
    // its first set again, which it did not play.
    const char* label = "live";
    std::atomic<const char*> current{label};
    hub.registerCallback(Tavik::FRAME_RAW_FRAME_UNPROCESSED,
                         [&](const Tavik::DepthCameraPtr&, const Tavik::FramePtr& frame, Tavik::FrameType) {
                             const char* source = current.load();
                             if (!source)
                                 return;
                             ++sets;
                             Kelvra::diag::printLine(std::string(source) + " frame id " + std::to_string(frame->id)
                                                     + "  timestamp " + std::to_string(frame->timestamp) + " us");
                         });

    if (camera && hub.start()) {
        Kelvra::diag::printLine("Live capture for " + std::to_string(seconds) + " s");
        runFor(hub, seconds * 1000);
        current = nullptr;
        hub.stop();
        Kelvra::diag::printLine("Live capture: " + frameSets(sets.exchange(0)));
        outcome.cameraStreamed = true;
    } else {
        tellError("No camera could be started");
    }
    if (interrupted())
        return outcome;

    current = "file";
    hub.setCurrentSource(pos);
    Kelvra::diag::printLine("Playing " + name + " (" + frameSets(outcome.sets) + ")");
    const QStringList notes = file->damageNotes();
    for (const QString& note : notes)
        tellError("Recording damaged: " + note.toStdString());
    outcome.damaged = !notes.isEmpty();
    const int limit = playbackSeconds();
    const bool started = hub.start();
    if (started)
        runFor(hub, limit * 1000);
    const bool stillRunning = hub.isRunning();
    // A playback that ended early says why, naming the set it skipped.
    const QString reason = !stillRunning ? file->stopReason() : QString();
    current = nullptr;
    hub.stop(); // joins the playback: the count is final
    outcome.played = sets.load();
    outcome.ranToEnd = started && !stillRunning && reason.isEmpty();
    Kelvra::diag::printLine("Playback: " + frameSets(outcome.played));
    if (!started)
        tellError("Playback stopped: the playback could not be started");
    else if (!reason.isEmpty())
        tellError("Playback stopped: " + reason.toStdString());
    else if (stillRunning && !interrupted())
        tellError("Playback ended at the " + std::to_string(limit) + " s limit: " + std::to_string(outcome.played)
                  + " of " + frameSets(outcome.sets));
    hub.disconnectDepthCamera();
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    Outcome outcome;
    if (std::optional<Outcome> answered = parseArguments(argc, argv, arguments)) {
        outcome = *answered;
    } else {
        catchInterrupts();
        QCoreApplication app(argc, argv);
        outcome = run(arguments);
    }
    outcome.written = outputWritten();
    if (!outcome.written)
        std::fprintf(stderr, "kelvra-stream-demo: cannot write to standard output\n");
    ToolSignals::endIfCaught();
    return exitStatus(outcome);
}
