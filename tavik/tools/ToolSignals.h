#pragma once
// How the programs take SIGINT, SIGTERM or SIGHUP. A console tool cleans up
// what it made, then ends by that signal as the signal's default action ends
// it, so that the shell sees 128 + N and a calling script stops; the viewer
// quits its event loop. A signal that whoever started the program left
// ignored (nohup, a background job) stays ignored.

namespace ToolSignals {

// Runs in the signal handler: async-signal-safe only.
using Handler = void (*)(int signal);

// On one of the signals `cleanup` (if given) runs and the tool ends at once.
void endOnSignal(Handler cleanup);

// On the first one `wake` runs: the tool stops what it does, lets its
// threads go and then calls endIfCaught(). A second one ends it at once.
void stopOnSignal(Handler wake);

// The first signal that came, 0 while none has.
int caught();

// Ends the tool by the signal that came, after the cleanup; returns at once
// when none came.
void endIfCaught();

// While a Hold lives, a signal is only noted: the cleanup and the end come
// when the last Hold goes. For a state the cleanup cannot see yet, such as a
// file being made whose name it does not know.
class Hold {
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

} // namespace ToolSignals
