/*
 * Writes a stream file. A constructor either opens a path, truncating it, or takes a descriptor,
 * and begin() encodes the header and buffers it; the writer is open only if that worked. Each
 * write() encodes the four frames of a set, puts a head holding the body's length and CRC in front
 * of it, and records where that head starts. close() appends an index footer built from those
 * offsets, flushes and closes. All bytes pass through WriterState::put, whose running count gives
 * each set's offset, and every public call holds the state's mutex.
 */
#include "Detail.h"
#include "StreamCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace Tavik {

using detail::encodeFrame;
using detail::Encoder;
using detail::indexFooter;
using detail::kMagic;
using detail::kMaxSide;
using detail::kMaxStreamParams;
using detail::kMaxText;
using detail::kVersion;

namespace detail {

// Owns the descriptor from either constructor: close() or the destructor closes it, so a writer
// handed an fd closes that fd too.
struct WriterState {
    std::mutex m;
    int fd = -1;
    bool open = false;
    // Counts every byte handed to put, buffered or not. While no write has failed, this is the
    // file offset where the next bytes will land.
    uint64_t written = 0;
    std::vector<uint64_t> offsets;
    // Bytes not yet handed to the system, and the system's error number of
    // the first write, flush or close that failed.
    std::vector<uint8_t> buffered;
    int error = 0;

    static constexpr std::size_t kBufferLength = 64 * 1024;

    ~WriterState()
    {
        // Reached when close() never ran, e.g. when a header that was too large left open false
        // with the file still open.
        if (fd >= 0)
            ::close(fd);
    }

    // Small pieces are gathered, so that a set costs a write or two.
    bool put(const std::vector<uint8_t>& bytes)
    {
        // Counted before any write, so the offset taken in write() stays right however the bytes
        // are split. Example: 60 KiB buffered plus 10 KiB goes past 64 KiB, so the 60 KiB are
        // written and the 10 KiB become the new buffer. 100 KiB would instead be written straight
        // after the flush.
        written += bytes.size();
        if (buffered.size() + bytes.size() <= kBufferLength) {
            buffered.insert(buffered.end(), bytes.begin(), bytes.end());
            return true;
        }
        if (!flush())
            return false;
        if (bytes.size() < kBufferLength) {
            buffered = bytes;
            return true;
        }
        return writeAll(bytes.data(), bytes.size());
    }
    bool flush()
    {
        const bool ok = writeAll(buffered.data(), buffered.size());
        buffered.clear();
        return ok;
    }
    bool writeAll(const uint8_t* bytes, std::size_t size)
    {
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd, bytes + done, size - done);
            // An interrupted write is retried, and a short one continues from where it stopped. A
            // zero return counts as EIO so the loop cannot spin.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Flushes and closes; false when anything written did not reach the file.
    bool close()
    {
        const bool flushed = flush();
        // The flush comes first so buffered bytes reach the file. A close failure is kept only
        // when no earlier error was. Setting fd to -1 and open to false makes later writes and the
        // destructor leave the descriptor alone.
        const int closed = ::close(fd);
        if (closed != 0 && error == 0)
            error = errno;
        fd = -1;
        open = false;
        return flushed && closed == 0;
    }
};

} // namespace detail

namespace {

// Puts the header into the file of `d`; the writer is open when it went.
void begin(detail::WriterState& d, const StreamHeader& header)
{
    Encoder e;
    e.bytes.insert(e.bytes.end(), kMagic, kMagic + sizeof(kMagic));
    e.put<uint32_t>(kVersion);
    e.text(header.cameraType.substr(0, kMaxText));
    e.text(header.chipset.substr(0, kMaxText));
    e.put<uint32_t>(static_cast<uint32_t>(std::clamp(header.width, 0, static_cast<int>(kMaxSide))));
    e.put<uint32_t>(static_cast<uint32_t>(std::clamp(header.height, 0, static_cast<int>(kMaxSide))));
    e.put<uint32_t>(static_cast<uint32_t>(std::min<std::size_t>(header.streamParams.size(), kMaxStreamParams)));
    uint32_t n = 0;
    for (const auto& p : header.streamParams) {
        // Stops after kMaxStreamParams entries, matching the count written above.
        if (n++ == kMaxStreamParams)
            break;
        e.text(p.first.substr(0, kMaxText));
        e.put<double>(p.second);
    }
    e.put<uint8_t>(header.calib ? 1 : 0);
    if (header.calib)
        for (float c : *header.calib)
            e.put<float>(c);
    // The CRC covers every header byte from the magic on.
    e.put<uint32_t>(detail::crc32(e.bytes.data(), e.bytes.size()));
    if (e.bytes.size() > detail::kMaxHeader)
        return; // no reader would take it
    d.open = d.put(e.bytes);
}

} // namespace

FrameStreamWriter::FrameStreamWriter(const std::string& path, const StreamHeader& header)
    : d_(std::make_unique<detail::WriterState>())
{
    // Creates or truncates the file; the 0666 mode is then narrowed by the process umask.
    d_->fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (d_->fd < 0) {
        d_->error = errno;
        return;
    }
    begin(*d_, header);
}

FrameStreamWriter::FrameStreamWriter(int fd, const StreamHeader& header)
    : d_(std::make_unique<detail::WriterState>())
{
    d_->fd = fd;
    if (fd < 0) {
        // Gives errorString() a reason for a writer that never opened.
        d_->error = EBADF;
        return;
    }
    begin(*d_, header);
}

FrameStreamWriter::~FrameStreamWriter()
{
    // Closing on destruction writes the index footer, so a writer left open still ends with one.
    if (isOpen())
        close();
}

bool FrameStreamWriter::isOpen() const
{
    std::lock_guard<std::mutex> lock(d_->m);
    return d_->open;
}

bool FrameStreamWriter::write(const FrameSet& frames)
{
    std::lock_guard<std::mutex> lock(d_->m);
    if (!d_->open)
        return false;
    // A missing frame, or one that encodeFrame rejects, fails before any byte is put, which leaves
    // the writer open for the next set; an oversized body below is refused the same way.
    Encoder body;
    for (FrameType t = 0; t < FRAME_TYPE_COUNT; ++t)
        if (!frames[t] || !encodeFrame(body, *frames[t], t))
            return false;
    if (body.bytes.size() > detail::kMaxSetLength)
        return false;
    Encoder head;
    head.put<uint32_t>(static_cast<uint32_t>(body.bytes.size()));
    head.put<uint32_t>(detail::crc32(body.bytes.data(), body.bytes.size()));
    // The head's offset is taken before the head is put, and that is the value offsets records.
    const uint64_t offset = d_->written;
    if (!d_->put(head.bytes) || !d_->put(body.bytes)) {
        // After a failed put the writer is closed: this write and every later one return false,
        // and no footer follows.
        d_->close();
        return false;
    }
    d_->offsets.push_back(offset);
    return true;
}

bool FrameStreamWriter::close()
{
    std::lock_guard<std::mutex> lock(d_->m);
    if (!d_->open)
        return false;
    // Returns true only if both the footer and the close succeed.
    const bool ok = d_->put(indexFooter(d_->offsets));
    return d_->close() && ok;
}

std::string FrameStreamWriter::errorString() const
{
    std::lock_guard<std::mutex> lock(d_->m);
    return d_->error != 0 ? std::strerror(d_->error) : std::string();
}

std::string detail::writeFailure(const FrameStreamWriter& writer, const std::string& what)
{
    const std::string why = writer.errorString();
    return why.empty() ? what : what + ": " + why;
}

int FrameStreamWriter::setsWritten() const
{
    std::lock_guard<std::mutex> lock(d_->m);
    return static_cast<int>(d_->offsets.size());
}

std::vector<uint64_t> FrameStreamWriter::setOffsets() const
{
    std::lock_guard<std::mutex> lock(d_->m);
    return d_->offsets;
}

StreamHeader FrameStreamWriter::headerFor(const DepthCamera& camera)
{
    StreamHeader h;
    h.cameraType = camera.cameraType();
    h.chipset = camera.chipset();
    // Width, height and calibration (fx, fy, cx, cy in that order) come only from an active
    // profile; without one they keep StreamHeader's own values.
    if (auto profile = camera.state()->activeProfile()) {
        h.width = profile->width();
        h.height = profile->height();
        h.calib = std::array<float, 4>{profile->getFloat("calib", "fx"), profile->getFloat("calib", "fy"),
                                       profile->getFloat("calib", "cx"), profile->getFloat("calib", "cy")};
    }
    // Only the parameters the camera reports as ok are recorded.
    for (const char* name : {"depthScalingFactor", "amplitudeScalingFactor"}) {
        auto r = camera.getStreamParamf(name);
        if (r.ok)
            h.streamParams[name] = r.value;
    }
    return h;
}

} // namespace Tavik
