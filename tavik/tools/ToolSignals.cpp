/*
 * Routes SIGINT, SIGTERM and SIGHUP through one handler, onSignal(), which notes the first signal
 * and then either wakes the program or ends it by that signal. install() sets both callbacks
 * before it sets the handler. endBy() runs the cleanup, restores the default action, unblocks the
 * signal and raises it again. Hold objects are counted in holds, and when the last one goes it
 * ends the program if a signal was noted meanwhile.
 */
#include "tavik/tools/ToolSignals.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <pthread.h>
#include <signal.h>

namespace ToolSignals {
namespace {

// All three are blocked while the handler runs, so one ending signal cannot interrupt the handler
// of another.
const int ENDING[] = {SIGINT, SIGTERM, SIGHUP};

// The first signal caught, with 0 for none; the compare-exchange in onSignal keeps only the first.
std::atomic<int> first{0};
std::atomic<int> holds{0};
std::atomic<Handler> cleanupHandler{nullptr};
std::atomic<Handler> wakeHandler{nullptr};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Handler>::is_always_lock_free,
              "the signal handler reads them");

// Async-signal-safe.
[[noreturn]] void endBy(int signal)
{
    if (const Handler cleanup = cleanupHandler.load())
        cleanup(signal);
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    std::_Exit(128 + signal); // only where the signal could not end it
}

void onSignal(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    // Only the first signal, and only when a wake callback is set, wakes; a second signal, or any
    // signal when wake is unset, ends the program unless a Hold lives.
    const bool isFirst = first.compare_exchange_strong(none, signal);
    const Handler wake = wakeHandler.load();
    if (isFirst && wake)
        wake(signal);
    // Each side stores before it loads: a Hold that goes meanwhile sees the
    // signal, or this sees that no Hold is left.
    else if (holds.load() == 0)
        endBy(signal);
    errno = savedErrno;
}

void install(Handler cleanup, Handler wake)
{
    cleanupHandler = cleanup;
    wakeHandler = wake;
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : ENDING)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : ENDING) {
        struct sigaction previous { };
        // The current action is read first, so a signal ignored at start stays ignored; a failed
        // read installs nothing.
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

void endOnSignal(Handler cleanup)
{
    install(cleanup, nullptr);
}

void stopOnSignal(Handler wake)
{
    install(nullptr, wake);
}

int caught()
{
    return first.load();
}

void endIfCaught()
{
    if (const int signal = first.load())
        endBy(signal);
}

Hold::Hold()
{
    holds.fetch_add(1);
}

Hold::~Hold()
{
    if (holds.fetch_sub(1) == 1)
        endIfCaught();
}

} // namespace ToolSignals
