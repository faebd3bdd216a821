/*
 * Runs one open of a recording's reader on a thread of its own. The thread's progress callback
 * posts each new thousandth as progressed() and answers whether to go on. The thread leaves its
 * outcome in opened_ or threadFailure_ and posts finish() as its last act. finish() joins the
 * thread before reading those, then sets the results and emits finished().
 */
#include "host/app/RecordingOpenTask.h"

#include "Kelvra/common/Diagnostics.h"
#include "Kelvra/common/FileNames.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>

std::shared_ptr<Tavik::FrameStreamReader>
RecordingOpenTask::openReader(const std::string& file, Tavik::CameraSystem& system,
                              const Tavik::FrameStreamReader::OpenProgress& progress)
{
    return std::make_shared<Tavik::FrameStreamReader>(file, system, progress);
}

RecordingOpenTask::RecordingOpenTask(const QString& path, Tavik::CameraSystem& system, OpenReader open, QObject* parent)
    : QObject(parent)
    , path_(path)
{
    const std::string file = Kelvra::encodeFileName(path).toStdString();
    try {
        // If the thread cannot be started, std::thread throws std::system_error, and the catch
        // below posts finish() with that failure, so finished() still comes.
        thread_ = std::thread([this, file, &system, open = std::move(open), shared = shared_] {
            Kelvra::diag::nameThisThread("kelvra-open");
            // Each new thousandth is told once: a scan calls this far more often.
            const auto tell = [this, shared](uint64_t done, uint64_t total) {
                // done is clamped to total and the share is capped below 1000: done 500 of total
                // 2000 gives 250, and done equal to total gives 999, not 1000. A total of 0
                // reports nothing but still answers the cancel state.
                if (total > 0) {
                    const double share = static_cast<double>(std::min(done, total)) / static_cast<double>(total);
                    const int permille = std::min(static_cast<int>(share * 1000), 999);
                    if (shared->permille.exchange(permille) != permille)
                        QMetaObject::invokeMethod(
                            this, [this, permille] { emit progressed(permille); }, Qt::QueuedConnection);
                }
                return !shared->cancelled;
            };
            try {
                opened_ = open(file, system, tell);
                if (!opened_)
                    threadFailure_ = QStringLiteral("it could not be opened");
            } catch (const std::bad_alloc&) {
                threadFailure_ = QStringLiteral("not enough memory to open it");
            } catch (const std::exception& e) {
                threadFailure_ = QString::fromLocal8Bit(e.what());
            } catch (...) {
                threadFailure_ = QStringLiteral("it could not be opened");
            }
            QMetaObject::invokeMethod(this, &RecordingOpenTask::finish, Qt::QueuedConnection);
        });
    } catch (const std::system_error&) {
        threadFailure_ = QStringLiteral("no thread to open it on");
        QMetaObject::invokeMethod(this, &RecordingOpenTask::finish, Qt::QueuedConnection);
    }
}

RecordingOpenTask::~RecordingOpenTask()
{
    // Set before the join, so the callback's next answer tells the opener to stop.
    shared_->cancelled = true;
    if (thread_.joinable())
        thread_.join();
}

void RecordingOpenTask::cancel()
{
    shared_->cancelled = true;
}

void RecordingOpenTask::finish()
{
    if (done_)
        return;
    done_ = true;
    if (thread_.joinable())
        thread_.join(); // it has posted this call as its last act
    // A cancel that came before the join wins over whatever the thread produced: both the reader
    // and the failure text are dropped.
    givenUp_ = shared_->cancelled;
    failure_ = givenUp_ ? QString() : threadFailure_;
    if (!givenUp_)
        reader_ = std::move(opened_);
    opened_.reset();
    emit finished();
}
