/*
 * Opens a path only when it names a regular file. On success it returns the descriptor, size and
 * identity; otherwise it returns an errno and a reason with no descriptor. The open is
 * non-blocking so that a FIFO or device cannot stall it. Once fstat confirms a regular file,
 * O_NONBLOCK is cleared so later reads and writes block as usual. FileIdentity gathers device,
 * inode, size and modification time, to tell whether a path still names the same unchanged file.
 */
#include "Tavik/PlainFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tavik {

namespace {

const char* const kFolder = "a folder, not a file";
const char* const kNotRegular = "not a regular file";

// Error 0 marks a refusal because of the kind of file, as opposed to a failing system call.
PlainFile refused(int error, std::string reason)
{
    PlainFile file;
    file.error = error;
    file.reason = std::move(reason);
    return file;
}

PlainFile failed(int error)
{
    return refused(error, std::strerror(error));
}

FileIdentity identityOf(const struct stat& info)
{
    FileIdentity id;
    id.device = static_cast<uint64_t>(info.st_dev);
    id.inode = static_cast<uint64_t>(info.st_ino);
    id.size = static_cast<uint64_t>(info.st_size);
    id.modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
    id.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
    return id;
}

} // namespace

std::optional<FileIdentity> FileIdentity::of(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return identityOf(info);
}

PlainFile openPlainFile(const std::string& path, int flags, mode_t mode)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) {
        const int why = errno;
        // A folder opened for writing; a pipe without a reader, a socket or a
        // device without its driver opened without waiting.
        if (why == EISDIR)
            return refused(0, kFolder);
        if (why == ENXIO || why == ENODEV)
            return refused(0, kNotRegular);
        return failed(why);
    }
    struct stat info { };
    PlainFile file;
    if (::fstat(fd, &info) != 0)
        file = failed(errno);
    else if (S_ISDIR(info.st_mode))
        file = refused(0, kFolder);
    else if (!S_ISREG(info.st_mode))
        file = refused(0, kNotRegular);
    else if (const int status = ::fcntl(fd, F_GETFL); status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0)
        file = failed(errno);
    // Every refusal or failure above sets a reason, so a non-empty one means the descriptor is
    // closed and not returned.
    if (!file.reason.empty()) {
        ::close(fd);
        return file;
    }
    file.fd = fd;
    file.size = static_cast<uint64_t>(info.st_size);
    file.identity = identityOf(info);
    return file;
}

} // namespace Tavik
