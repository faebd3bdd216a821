// tavik-mkstream: writes the sample recording of the simulated camera and the
// crafted test recordings.

#include "Tavik/StreamGenerator.h"
#include "Tavik/Tavik.h"
#include "tavik/tools/ToolSignals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace Tavik;

namespace {

// Bounds of the numbers on the command line. A crafted set of the largest
// size stays within what the reader takes (FrameStream.h).
constexpr int MAX_SETS = 1000000;
constexpr int MAX_PROFILE = 999;
constexpr int MAX_SIDE = 2048;

// The default camera of a sample.
const char* const DEFAULT_CAMERA = "Quenta14Camera";

// The simulated camera of that name (as a scan describes it) that
// connects, or nothing.
DepthCameraPtr connectCamera(CameraSystem& system, const std::string& name)
{
    for (const auto& device : system.scan())
        if (device->description() == name) {
            auto camera = system.connect(device);
            if (camera && camera->isConnected())
                return camera;
        }
    return nullptr;
}

std::vector<int> profileIds(const DepthCamera& camera)
{
    std::vector<int> ids;
    for (int id = 0; id <= MAX_PROFILE; ++id)
        if (camera.configFile.getCameraProfile(id))
            ids.push_back(id);
    return ids;
}

// Each camera a sample can be recorded from, with its profiles.
void printCameras(std::ostream& out)
{
    CameraSystem system;
    out << "cameras:";
    const char* separator = " ";
    for (const auto& device : system.scan()) {
        const auto camera = connectCamera(system, device->description());
        if (!camera || camera->id() != device->id())
            continue;
        const std::vector<int> ids = profileIds(*camera);
        out << separator << '"' << device->description() << "\" (profile" << (ids.size() == 1 ? "" : "s");
        for (std::size_t i = 0; i < ids.size(); ++i)
            out << (i == 0 ? " " : ", ") << ids[i];
        out << ')';
        separator = ", ";
    }
    out << '\n';
}

// The usage, on `out`; 2 for a run that was not understood.
int usage(std::ostream& out = std::cerr)
{
    out << "usage: tavik-mkstream sample <file> [sets] [profile] [camera]\n"
           "       tavik-mkstream crafted <directory> [width height]\n"
           "       tavik-mkstream <kind> <file>\n"
           "       tavik-mkstream --help\n"
           "sets: 0 to "
        << MAX_SETS << " (default 90); profile: one of the camera's (default 0); camera: one of those below "
        << "(default \"" << DEFAULT_CAMERA << "\"); width and height: 1 to " << MAX_SIDE << "; the folder must exist\n";
    printCameras(out);
    out << "kinds:";
    for (auto kind : StreamGenerator::allCrafted()) {
        std::string name = StreamGenerator::craftedFileName(kind);
        out << ' ' << name.substr(0, name.size() - 5);
    }
    out << '\n';
    return 2;
}

// A refusal of the command line: its own line, then the usage.
int refuse(const std::string& why)
{
    std::cerr << "tavik-mkstream: " << why << '\n';
    return usage();
}

// A whole number from `low` to `high`, or nothing.
std::optional<int> wholeNumber(const std::string& text, int low, int high)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        return std::nullopt;
    return static_cast<int>(value);
}

std::string range(int low, int high)
{
    return "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
}

// 0 when the folder is there (it is never made), else the refusal's code.
int missingFolder(const fs::path& folder)
{
    std::error_code ec;
    return fs::is_directory(folder.empty() ? fs::path(".") : folder, ec) ? 0 : refuse("no folder " + folder.string());
}

// 0 when a file can be named so, else the refusal's code. A name that
// begins with "-" is an option mistyped far more often than a name.
int unusableName(const std::string& name, const char* what)
{
    if (name.empty())
        return refuse(std::string("the ") + what + " name is empty");
    if (name[0] == '-')
        return refuse(name + ": " + what + " names that begin with \"-\" are taken for options; for a " + what
                      + " of that name give ./" + name);
    return 0;
}

bool asksForHelp(const char* word)
{
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

// 0 when `target` may be written (it is a regular file, a link to one, or not
// there), else the refusal's code: writing renames a new file over it, which
// must never take the place of a device, a FIFO, a socket or a folder.
int refusedName(const fs::path& target)
{
    std::error_code ec;
    const fs::file_status self = fs::symlink_status(target, ec);
    if (ec || !fs::exists(self))
        return 0;
    const bool link = fs::is_symlink(self);
    const fs::file_status followed = link ? fs::status(target, ec) : self;
    if (link && ec)
        return ec == std::errc::too_many_symbolic_link_levels
            ? refuse(target.string() + ": a link that leads back to itself, not a file")
            : 0; // a link to nothing: it is replaced
    const fs::file_type type = followed.type();
    if (type == fs::file_type::regular)
        return 0;
    const std::string what = type == fs::file_type::directory              ? "a folder"
        : type == fs::file_type::character || type == fs::file_type::block ? "a device"
        : type == fs::file_type::fifo                                      ? "a FIFO"
        : type == fs::file_type::socket                                    ? "a socket"
                                                                           : "a special file";
    return refuse(target.string() + ": " + (link ? "a link to " : "") + what + ", not a file");
}

// The temporary file being written, for the signal handler: a run that is
// interrupted removes it and ends as the signal would have ended it.
std::atomic<bool> temporaryMade{false};
char temporaryName[PATH_MAX]; // read by the handler only once the file is made
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads it");

// The umask, read while the program has one thread: the temporary file gets
// the mode of any new file.
mode_t creationMask = 022;

// Async-signal-safe.
void removeTemporary(int)
{
    if (temporaryMade.load())
        ::unlink(temporaryName);
}

// A new file of the program's own in the target's folder, under a name that
// no other run uses: made exclusively (never through a link, never a file
// that was there), with the mode of a new file. Its descriptor, or -1 with
// errno set.
int makeTemporary(const fs::path& target)
{
    // "out.tvks.Ab12Cd.part", the name cut short where the system would refuse it.
    const std::string suffix = ".XXXXXX.part";
    std::string name = target.filename().string();
    name.resize(std::min<std::size_t>(name.size(), NAME_MAX - suffix.size()));
    const std::string pattern = (target.parent_path() / (name + suffix)).string();
    if (pattern.size() >= sizeof temporaryName) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = -1;
    int why = 0;
    {
        // Until the file is made the handler does not know its name: a
        // signal meanwhile ends the run once it does.
        const ToolSignals::Hold hold;
        std::memcpy(temporaryName, pattern.c_str(), pattern.size() + 1);
        fd = ::mkostemps(temporaryName, static_cast<int>(std::strlen(".part")), O_CLOEXEC);
        why = errno;
        if (fd >= 0 && ::fchmod(fd, 0666 & ~creationMask) != 0) {
            why = errno;
            ::close(fd);
            ::unlink(temporaryName);
            fd = -1;
        }
        temporaryMade.store(fd >= 0);
    }
    errno = why;
    return fd;
}

// Puts the temporary file in place of the target, or removes it; true when
// it took the target's place, else `error` says why.
bool settleTemporary(const fs::path& target, bool written, std::string& error)
{
    bool placed = false;
    if (written) {
        placed = ::rename(temporaryName, target.c_str()) == 0;
        if (!placed)
            error = std::strerror(errno);
    }
    if (!placed)
        ::unlink(temporaryName);
    temporaryMade.store(false);
    return placed;
}

// Writes a new file of the program's own next to the target and renames it
// over the target, so that a failed or interrupted run leaves no partial file
// behind for the build to take as done, and two runs of one name never write
// into one file. `write` takes the new file's descriptor (and closes it).
template <class Write> int writeFile(const std::string& path, Write&& write)
{
    const fs::path target(path);
    std::string error;
    const int fd = makeTemporary(target);
    if (fd < 0) {
        std::cerr << "tavik-mkstream: " << path << ": cannot write: " << std::strerror(errno) << '\n';
        return 1;
    }
    bool written = false;
    try {
        written = write(fd, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!settleTemporary(target, written, error)) {
        std::cerr << "tavik-mkstream: " << path << ": " << error << '\n';
        return 1;
    }
    return 0;
}

// "Quenta14Camera has no profile 9: its profiles are 0, 1, 2, 3, 4, 5"
std::string noProfile(const std::string& cameraName, const DepthCamera& camera, int profile)
{
    std::string ids;
    for (const int id : profileIds(camera))
        ids += (ids.empty() ? "" : ", ") + std::to_string(id);
    return cameraName + " has no profile " + std::to_string(profile)
        + (ids.empty() ? ": it has none" : ": its profiles are " + ids);
}

int sample(const std::string& path, int sets, int profile, const std::string& cameraName)
{
    CameraSystem system;
    auto camera = connectCamera(system, cameraName);
    if (!camera)
        return refuse("no camera \"" + cameraName + "\"");
    if (!system.simulation().setCameraProfile(camera, profile))
        return refuse(noProfile(cameraName, *camera, profile));
    return writeFile(path, [&](int fd, std::string& error) {
        // Manual delivery: as fast as the scene renders, same frames every time.
        system.simulation().setManualDelivery(camera, true);
        system.simulation().setSeed(camera, 1);
        return recordFromCamera(camera, fd, sets, &error);
    });
}

} // namespace

int main(int argc, char** argv)
{
    // A file-size limit fails the write, which is told with its reason,
    // rather than ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    creationMask = ::umask(0);
    ::umask(creationMask);
    ToolSignals::endOnSignal(removeTemporary);
    // Also after the command: "sample --help".
    if ((argc >= 2 && asksForHelp(argv[1])) || (argc >= 3 && asksForHelp(argv[2]))) {
        usage(std::cout);
        return std::cout.flush() ? 0 : 1;
    }
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const std::string target = argv[2];
    if (command == "sample") {
        if (argc > 6)
            return refuse("too many arguments");
        const std::optional<int> sets = argc > 3 ? wholeNumber(argv[3], 0, MAX_SETS) : 90;
        if (!sets)
            return refuse("sets must be " + range(0, MAX_SETS) + ", not \"" + argv[3] + "\"");
        const std::optional<int> profile = argc > 4 ? wholeNumber(argv[4], 0, MAX_PROFILE) : 0;
        if (!profile)
            return refuse("profile must be " + range(0, MAX_PROFILE) + ", not \"" + argv[4] + "\"");
        if (const int rc = unusableName(target, "file"))
            return rc;
        if (const int rc = missingFolder(fs::path(target).parent_path()))
            return rc;
        if (const int rc = refusedName(target))
            return rc;
        return sample(target, *sets, *profile, argc > 5 ? argv[5] : DEFAULT_CAMERA);
    }
    if (command == "crafted") {
        if (argc != 3 && argc != 5)
            return refuse("crafted takes a width and a height together, or neither");
        std::optional<int> width = 0, height = 0;
        if (argc == 5) {
            width = wholeNumber(argv[3], 1, MAX_SIDE);
            height = wholeNumber(argv[4], 1, MAX_SIDE);
            if (!width || !height)
                return refuse("width and height must be " + range(1, MAX_SIDE) + ", not \"" + argv[3] + "\" \""
                              + argv[4] + "\"");
        }
        if (const int rc = unusableName(target, "folder"))
            return rc;
        if (const int rc = missingFolder(target))
            return rc;
        for (auto kind : StreamGenerator::allCrafted())
            if (const int rc = refusedName((fs::path(target) / StreamGenerator::craftedFileName(kind)).string()))
                return rc;
        int rc = 0;
        for (auto kind : StreamGenerator::allCrafted()) {
            StreamGenerator::Spec spec = StreamGenerator::craftedSpec(kind);
            if (argc == 5) {
                spec.width = *width;
                spec.height = *height;
            }
            rc |= writeFile((fs::path(target) / StreamGenerator::craftedFileName(kind)).string(),
                            [&](int fd, std::string& error) { return StreamGenerator::write(fd, spec, &error); });
        }
        return rc;
    }
    for (auto kind : StreamGenerator::allCrafted())
        if (StreamGenerator::craftedFileName(kind) == command + ".tvks") {
            if (argc > 3)
                return refuse("too many arguments");
            if (const int rc = unusableName(target, "file"))
                return rc;
            if (const int rc = missingFolder(fs::path(target).parent_path()))
                return rc;
            if (const int rc = refusedName(target))
                return rc;
            return writeFile(
                target, [&](int fd, std::string& error) { return StreamGenerator::writeCrafted(fd, kind, &error); });
        }
    return refuse("unknown command " + command);
}
