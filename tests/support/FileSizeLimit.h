#pragma once
// A disk that fills up, for the tests of what writes files: while a
// FileSizeLimit lives, the files of this process may grow to so many bytes at
// most, and a write beyond fails with "File too large" (as one on a full disk
// fails with "No space left on device") rather than ending the process.

#include <csignal>
#include <sys/resource.h>

namespace KelvraTest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit limited = before;
        limited.rlim_cur = bytes;
        set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        signalBefore = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signalBefore);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool set = false;

private:
    rlimit before{};
    void (*signalBefore)(int) = SIG_DFL;
};

} // namespace KelvraTest
