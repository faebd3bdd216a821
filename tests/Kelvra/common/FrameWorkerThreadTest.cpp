/*
 * Tests FrameWorkerThread by building a FrameDeque, a QMutex and a consumer lambda, starting a
 * worker and feeding it frames appended to the deque. Each test then checks what the consumer
 * received, the lines printed to the captured stream, and how stop() or destruction ends the
 * thread. Seen records ids, remaining deque sizes and times under its own mutex because the
 * consumer runs on the worker thread while the test thread reads.
 */
#include "Kelvra/common/FrameWorkerThread.h"

#include "tests/Kelvra/common/CaptureStream.h"
#include "tests/Kelvra/common/TestFrames.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Kelvra::FrameDeque;
using Kelvra::FrameWorkerThread;
using KelvraTest::frameWithId;
using Tavik::FramePtr;
using namespace std::chrono_literals;

namespace {

// Splits the captured output into lines so tests can compare whole lines and their positions.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// A missing line gives -1, which makes the EXPECT_GT checks on positions fail.
std::ptrdiff_t indexOf(const std::vector<std::string>& v, const std::string& line)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        if (v[i] == line)
            return static_cast<std::ptrdiff_t>(i);
    return -1;
}

// Ids the consumer received, with the deque's size at each call and when.
struct Seen {
    std::mutex mutex;
    // Each entry pairs a frame id with the deque size read inside that consumer call.
    std::vector<std::pair<int64_t, std::size_t>> calls;
    std::vector<std::chrono::steady_clock::time_point> at;
    void add(const FramePtr& f, std::size_t left)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(f->id, left);
        at.push_back(std::chrono::steady_clock::now());
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
};

} // namespace

TEST(FrameWorkerThread, PrintsItsLinesAtConstructionAndStop)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    QMutex mutex;
    {
        FrameWorkerThread worker([](const FramePtr&) {}, deque, mutex, "cam");
        worker.stop();
        EXPECT_TRUE(worker.isFinished());
        const auto got = lines(out.text());
        // The init line, the running flag, stop begin, wait begin, the end line and the thread's
        // own quit line make six.
        ASSERT_EQ(got.size(), 6u);
        EXPECT_EQ(got[0], "(' FrameWorkerThread ', 'cam', ' init ')");
        EXPECT_EQ(got[1], "('cam', 'stop Thread running : ', True)");
        EXPECT_EQ(got[5], "camstop Thread stop end 2 ====");
        // The thread's own line falls somewhere between these two.
        const auto quit = indexOf(got, "cam Thread quit begin  ");
        const auto stopBegin = indexOf(got, "camstop Thread stop begin  ======");
        const auto waitBegin = indexOf(got, "camstop Thread wait begin 1 ==== ");
        EXPECT_GT(quit, 1);
        EXPECT_GT(stopBegin, 1);
        EXPECT_GT(waitBegin, stopBegin);
        EXPECT_LT(quit, 5);

        worker.stop(); // a second stop: the flag is now False, nothing to wait for
        const auto again = lines(out.text());
        // The second stop adds four lines, 6 to 9, and no quit line, since the thread has already
        // ended.
        ASSERT_EQ(again.size(), 10u);
        EXPECT_EQ(again[6], "('cam', 'stop Thread running : ', False)");
        EXPECT_EQ(again[9], "camstop Thread stop end 2 ====");
    }
    EXPECT_EQ(lines(out.text()).size(), 10u); // destroying a stopped worker prints nothing
}

TEST(FrameWorkerThread, DeliversOneFramePerPassOldestFirstAndDropsNulls)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    // The null entry ahead of the six frames never reaches the consumer, so ids 1 to 6 arrive as
    // calls 0 to 5.
    deque.append(nullptr);
    for (int i = 1; i <= 6; ++i)
        deque.append(frameWithId(i));
    QMutex mutex;
    Seen seen;
    FrameWorkerThread worker([&](const FramePtr& f) { seen.add(f, deque.size()); }, deque, mutex, "w");
    ASSERT_TRUE(KelvraTest::waitFor([&] { return seen.count() == 6; }));
    worker.stop();
    ASSERT_EQ(seen.calls.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(seen.calls[k].first, static_cast<int64_t>(k + 1));
        // The frame is taken off the deque before the consumer runs, so call k sees 6 - (k + 1) =
        // 5 - k left; the first call sees 5.
        EXPECT_EQ(seen.calls[k].second, 5 - k);
    }
    // Each pass sleeps its whole 33 ms first, so five passes lie between the
    // first and the last call (a lower bound, which load cannot break).
    EXPECT_GE(std::chrono::duration<double>(seen.at.back() - seen.at.front()).count(), 5 * 0.033);
}

TEST(FrameWorkerThread, ConsumerRunsWithTheSharedMutexHeld)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    QMutex mutex;
    std::atomic<bool> inConsumer{false};
    std::atomic<bool> release{false};
    FrameWorkerThread worker(
        [&](const FramePtr&) {
            inConsumer = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
        },
        deque, mutex, "m");
    deque.append(frameWithId(1));
    // The consumer spins until release is set, so the worker stays inside the call for as long as
    // the test needs.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return inConsumer.load(); }));
    EXPECT_FALSE(mutex.tryLock()); // a producer locking it waits meanwhile
    release = true;
    // Polls with tryLock and unlocks at once, so the test never holds the mutex when stop() needs
    // it.
    ASSERT_TRUE(KelvraTest::waitFor([&] {
        if (!mutex.tryLock())
            return false;
        mutex.unlock();
        return true;
    }));
    worker.stop();
}

TEST(FrameWorkerThread, StopWaitsForTheConsumerThatHoldsTheMutex)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    QMutex mutex;
    std::atomic<bool> release{false};
    FrameWorkerThread worker(
        [&](const FramePtr&) {
            while (!release)
                std::this_thread::sleep_for(1ms);
        },
        deque, mutex, "busy");
    deque.append(frameWithId(1));
    // An empty deque means the worker has taken frame 1 and is inside the spinning consumer.
    ASSERT_TRUE(KelvraTest::waitWithoutEvents([&] { return deque.size() == 0; }));
    // stop() runs on another thread because it blocks; still pending after 50 ms shows it waits
    // for the consumer that holds the mutex.
    auto stopped = std::async(std::launch::async, [&] { worker.stop(); });
    EXPECT_EQ(stopped.wait_for(50ms), std::future_status::timeout);
    release = true;
    ASSERT_EQ(stopped.wait_for(KelvraTest::budget(10s)), std::future_status::ready);
}

TEST(FrameWorkerThread, AfterStopALaterFrameIsNotDelivered)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    QMutex mutex;
    std::atomic<int> calls{0};
    // The pass after frame 1 sleeps until stop() has cleared the flag and let
    // the mutex go: the worker then takes frame 2 from a stopped loop.
    Kelvra::PassClock clock;
    // Replacing PassClock's sleep lets the test decide when the pause between passes ends.
    clock.sleep = [&](double) {
        // After the first delivery, the next pass holds until the stop begin line appears in the
        // captured output.
        if (calls == 1)
            KelvraTest::waitWithoutEvents(
                [&] { return out.text().find("latestop Thread stop begin") != std::string::npos; });
        std::this_thread::sleep_for(1ms);
    };
    FrameWorkerThread worker([&](const FramePtr&) { ++calls; }, deque, mutex, "late", clock);
    deque.append(frameWithId(1));
    ASSERT_TRUE(KelvraTest::waitWithoutEvents([&] { return calls == 1; }));
    // Appended while that pass is held, so frame 2 is queued only after stop() has begun.
    deque.append(frameWithId(2));
    worker.stop();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(deque.size(), 0u); // taken in the last pass and dropped
}

TEST(FrameWorkerThread, FirstFrameIsNeverTakenWithoutDelivery)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    deque.append(frameWithId(1));
    QMutex mutex;
    std::atomic<int> calls{0};
    {
        // Stopped at once, usually during the first sleep: the last pass still
        // delivers the first frame. Should the thread not even reach its loop
        // in time, the frame stays queued; it is never lost.
        FrameWorkerThread worker([&](const FramePtr&) { ++calls; }, deque, mutex, "first");
        worker.stop();
    }
    // Either the consumer ran once and the deque is empty, or it never ran and frame 1 is still
    // queued; both cases add up to 1.
    EXPECT_EQ(calls + static_cast<int>(deque.size()), 1);
}

TEST(FrameWorkerThread, FailingConsumerGivesBackTheMutexAndStopStillWorks)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    deque.append(frameWithId(1));
    deque.append(frameWithId(2));
    QMutex mutex;
    // The consumer throws on every call, beginning with frame 1.
    FrameWorkerThread worker([](const FramePtr&) { throw std::runtime_error("bad"); }, deque, mutex, "f");
    // The thread ends on its own after the throw: wait() succeeds before stop() is called.
    ASSERT_TRUE(worker.wait(KelvraTest::budget(10000)));
    EXPECT_TRUE(mutex.tryLock());
    mutex.unlock();
    // Only frame 1 was taken before the failure, so frame 2 is left.
    EXPECT_EQ(deque.size(), 1u);
    worker.stop();
    const auto got = lines(out.text());
    EXPECT_NE(indexOf(got, "f consumer failed: bad"), -1);
    // The failure is printed before the thread's quit line.
    EXPECT_LT(indexOf(got, "f consumer failed: bad"), indexOf(got, "f Thread quit begin  "));
}

TEST(FrameWorkerThread, DestroyedWhileRunningStopsAndWaits)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    QMutex mutex;
    std::atomic<int> calls{0};
    {
        // Leaving this scope destroys a running worker; the running True line shows the destructor
        // takes the stop path.
        FrameWorkerThread worker([&](const FramePtr&) { ++calls; }, deque, mutex, "d");
        deque.append(frameWithId(1));
        ASSERT_TRUE(KelvraTest::waitFor([&] { return calls == 1; }));
    }
    const auto got = lines(out.text());
    EXPECT_NE(indexOf(got, "('d', 'stop Thread running : ', True)"), -1);
    // The loop had ended before the destructor's last line: no later frame is taken.
    EXPECT_NE(indexOf(got, "d Thread quit begin  "), -1);
    EXPECT_EQ(got.back(), "dstop Thread stop end 2 ====");
    EXPECT_EQ(calls, 1);
}

TEST(FrameWorkerThread, StopFromTheConsumerEndsTheLoopWithoutDeadlock)
{
    KelvraTest::CaptureStream out;
    FrameDeque deque;
    QMutex mutex;
    std::atomic<FrameWorkerThread*> self{nullptr};
    FrameWorkerThread worker(
        [&](const FramePtr&) {
            // The worker's address is stored only after construction, so the consumer waits for it
            // before calling stop().
            while (!self)
                std::this_thread::sleep_for(1ms);
            // stop() called from the worker thread itself, while it holds the shared mutex.
            self.load()->stop();
        },
        deque, mutex, "s");
    self = &worker;
    deque.append(frameWithId(1));
    // wait() succeeding within the budget shows the thread finished instead of blocking on itself.
    ASSERT_TRUE(worker.wait(KelvraTest::budget(10000)));
    EXPECT_NE(indexOf(lines(out.text()), "s Thread quit begin  "), -1);
}
