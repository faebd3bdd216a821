#pragma once
// Opens the reader of a recording on a thread of its own while the program
// goes on: a file whose index is missing or unusable is scanned, which takes
// time with its size. It tells how far the scan has come (progressed), can be
// given up (cancel) and ends once, in finished() on the task's thread, with
// the reader or why there is none.

#include "Tavik/CameraSystem.h"
#include "Tavik/FrameStream.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class RecordingOpenTask : public QObject {
    Q_OBJECT
public:
    // Opens the reader of `file` on the opening thread, telling `progress`
    // how far it has come (which answers whether to go on). What it throws
    // is the open's failure.
    using OpenReader = std::function<std::shared_ptr<Tavik::FrameStreamReader>(
        const std::string& file, Tavik::CameraSystem& system, const Tavik::FrameStreamReader::OpenProgress& progress)>;
    // The reader of the recorded-stream format.
    static std::shared_ptr<Tavik::FrameStreamReader> openReader(const std::string& file, Tavik::CameraSystem& system,
                                                                const Tavik::FrameStreamReader::OpenProgress& progress);

    // Starts at once; the camera system must outlive the task.
    RecordingOpenTask(const QString& path, Tavik::CameraSystem& system, OpenReader open = openReader,
                      QObject* parent = nullptr);
    // Gives the open up and joins its thread.
    ~RecordingOpenTask() override;

    const QString& path() const { return path_; }
    // Gives the open up; finished() follows.
    void cancel();
    // How far the scan has come, in thousandths of the file.
    int progress() const { return shared_->permille; }

    // Valid once finished() came. The reader opened, good or not; nothing when
    // the open was given up or failed.
    std::shared_ptr<Tavik::FrameStreamReader> reader() const { return reader_; }
    bool wasGivenUp() const { return givenUp_; }
    // Why the open could not run to its end (no thread, no memory, what the
    // reader threw); empty otherwise.
    const QString& failure() const { return failure_; }

signals:
    // The scan has come another thousandth further.
    void progressed(int permille);
    void finished();

private:
    // What the opening thread and this object share.
    struct Shared {
        std::atomic<int> permille{0};
        std::atomic<bool> cancelled{false};
    };

    void finish();

    const QString path_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread thread_;
    std::shared_ptr<Tavik::FrameStreamReader> opened_; // written by the thread, read after its join
    QString threadFailure_; // likewise
    std::shared_ptr<Tavik::FrameStreamReader> reader_;
    QString failure_;
    bool givenUp_ = false;
    bool done_ = false;
};
