#pragma once
// Runs a program as a user starts it from a shell, with nothing on its
// standard input, and keeps what it prints (standard output and error). The
// program and its arguments are handed over word by word, never read by a
// shell: a path with spaces, quotes or any other letters in it is one word.

#include "tests/support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace KelvraTest {

struct ProgramRun {
    int exitCode = -1; // -1: it did not exit by itself
    std::string output;
};

namespace detail {

// The words as an argument vector; it points into `words`.
inline std::vector<char*> argumentVector(const std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The status of `pid` once it has ended.
inline int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

} // namespace detail

// The words as one line, for a message.
inline std::string spoken(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

// Runs `words`: the program (looked up in PATH when its name has no "/"),
// then its arguments.
inline ProgramRun runProgram(const std::vector<std::string>& words)
{
    ProgramRun run;
    int pipe[2];
    if (words.empty() || ::pipe2(pipe, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<char*> argv = detail::argumentVector(words);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(pipe[1]);
    if (failed == 0) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
            if (n > 0)
                run.output.append(buffer, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        }
        const int status = detail::reap(pid);
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
    }
    ::close(pipe[0]);
    return run;
}

// The same, killed after `seconds` (grown by timeFactor()): a program that
// hangs fails its test rather than stalling the suite.
inline ProgramRun runProgramWithin(int seconds, std::vector<std::string> words)
{
    words.insert(words.begin(), {"timeout", "-s", "KILL", std::to_string(budget(seconds))});
    return runProgram(words);
}

// `script` run by sh with `words` as its $0, $1, ...: for what wants a shell
// (a limit, a redirection), while the words stay out of its parser.
inline ProgramRun runScriptWithin(int seconds, const std::string& script, std::vector<std::string> words)
{
    words.insert(words.begin(), {"sh", "-c", script});
    return runProgramWithin(seconds, words);
}

// What a program started in the background is given.
struct ProgramStart {
    std::vector<std::string> words; // the program (a path), then its arguments
    std::string out = "/dev/null"; // where its standard output goes
    std::string err = "/dev/null"; // and its standard error
    std::vector<std::string> settings; // "NAME=value", added to its environment
    // Signals it starts with ignored, as under nohup; SIGINT, SIGTERM and
    // SIGHUP come at their default actions otherwise (whoever started the
    // tests may have some ignored, and that is inherited).
    std::vector<int> ignored;
};

// A program started in the background without a shell, nothing on its
// standard input; one still running when the object goes is killed.
class StartedProgram {
public:
    explicit StartedProgram(ProgramStart start)
    {
        if (start.words.empty())
            return;
        if (!start.ignored.empty()) {
            std::string script = "trap ''";
            for (const int signal : start.ignored)
                script += " " + std::to_string(signal);
            start.words.insert(start.words.begin(), {"/bin/sh", "-c", script + "; exec \"$@\"", "sh"});
        }
        std::vector<char*> environment;
        for (char** variable = environ; *variable; ++variable)
            if (!setsAgain(start.settings, *variable))
                environment.push_back(*variable);
        for (const std::string& setting : start.settings)
            environment.push_back(const_cast<char*>(setting.c_str()));
        environment.push_back(nullptr);
        std::vector<char*> argv = detail::argumentVector(start.words);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&files, 1, start.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&files, 2, start.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t set;
        sigemptyset(&set);
        posix_spawnattr_setsigmask(&attributes, &set);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&set, signal);
        posix_spawnattr_setsigdefault(&attributes, &set);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        if (::posix_spawn(&pid_, argv[0], &files, &attributes, argv.data(), environment.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
    }
    ~StartedProgram()
    {
        if (!ended()) {
            ::kill(pid_, SIGKILL);
            status_ = detail::reap(pid_);
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() { return !ended(); }
    void signal(int number)
    {
        if (!ended())
            ::kill(pid_, number);
    }
    // Whether it ended within `ms` (grown by timeFactor()).
    bool waitForEnd(int ms = 60000)
    {
        return waitWithoutEvents([this] { return ended(); }, ms);
    }
    int exitCode() const { return reaped_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    int endSignal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

private:
    // Whether one of `settings` names the variable of `entry` ("NAME=value").
    static bool setsAgain(const std::vector<std::string>& settings, const std::string& entry)
    {
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            return false;
        const std::string name = entry.substr(0, equals + 1);
        for (const std::string& setting : settings)
            if (setting.compare(0, name.size(), name) == 0)
                return true;
        return false;
    }
    // True also for one that never started, whose exit code stays -1.
    bool ended()
    {
        reaped_ = reaped_ || (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_);
        return reaped_ || pid_ < 0;
    }

    pid_t pid_ = -1;
    int status_ = 0;
    bool reaped_ = false;
};

} // namespace KelvraTest
