/*
 * Checks the logger. A process-wide LoggerCore holds the default level and the log file, and every
 * Logger instance shares them. Logger::writeLog sends each text to the core: its messageWritten
 * signal carries the text raw, while each Logger's outputAvailable carries only texts that pass
 * the level, ending in a line break. Tests cover level filtering and clamping, queued delivery
 * from worker threads in each writer's order, appending to the log file until stop(), refusals to
 * open a file with their reasons, and whole lines under concurrent writers. SetUp and TearDown
 * reset the shared core so no test leaks settings into another.
 */
#include "platform/log/Logger.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Tavik::LogLevel;

// Runs `threads` writers at once, each logging `perThread` numbered texts.
void writeFromThreads(int threads, int perThread, LogLevel level, const QString& pattern)
{
    // The writers run at the same time; joining all of them means every writeLog call has returned
    // when this function returns.
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([=] {
            for (int i = 0; i < perThread; ++i)
                Logger::writeLog(level, pattern.arg(t).arg(i));
        });
    for (auto& w : writers)
        w.join();
}

// The core is process-wide: every test starts from the same settings.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        // A temporary Logger is enough because the settings live in the shared core; an empty name
        // turns the file off.
        Logger logger;
        logger.setLogFileName(QString());
        // DEFAULT_LEVEL_INDEX is the level that DefaultLevelIsSharedAndClamped reads as LOG_INFO
        // at its start.
        logger.setDefaultLogLevel(LoggerCore::DEFAULT_LEVEL_INDEX);
    }
    static QStringList fileLines(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened yields no lines, so the callers' size checks fail.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        // The final line break leaves an empty last element, which is dropped so it is not counted
        // as a line.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }
};

TEST_F(LoggerTest, FiltersByDefaultLevelAndEndsTextsWithLineBreak)
{
    Logger logger;
    // Only warning and above may reach outputAvailable.
    logger.setDefaultLogLevel(Tavik::LOG_WARNING);
    QSignalSpy shown(&logger, &Logger::outputAvailable);
    QSignalSpy raw(LoggerCore::instance(), &LoggerCore::messageWritten);

    Logger::writeLog(Tavik::LOG_DEBUG, "debug");
    Logger::writeLog(Tavik::LOG_INFO, "info");
    Logger::writeLog(Tavik::LOG_WARNING, "warning");
    Logger::writeLog(Tavik::LOG_CRITICAL, "critical\n");

    // The core reports all four texts unchanged, whatever the level, with no line break added.
    ASSERT_EQ(raw.count(), 4);
    EXPECT_EQ(raw.at(0).at(0).value<LogLevel>(), Tavik::LOG_DEBUG);
    EXPECT_EQ(raw.at(0).at(1).toString(), "debug");
    EXPECT_EQ(raw.at(3).at(1).toString(), "critical\n");

    // Only warning and critical pass; a missing line break is added, and an existing one is kept.
    ASSERT_EQ(shown.count(), 2);
    EXPECT_EQ(shown.at(0).at(0).value<LogLevel>(), Tavik::LOG_WARNING);
    EXPECT_EQ(shown.at(0).at(1).toString(), "warning\n");
    EXPECT_EQ(shown.at(1).at(0).value<LogLevel>(), Tavik::LOG_CRITICAL);
    EXPECT_EQ(shown.at(1).at(1).toString(), "critical\n"); // no second line break
}

TEST_F(LoggerTest, DefaultLevelIsSharedAndClamped)
{
    Logger a;
    Logger b;
    QSignalSpy sets(LoggerCore::instance(), &LoggerCore::defaultLogLevelSet);
    EXPECT_EQ(a.getDefaultLogLevel(), Tavik::LOG_INFO);
    // A level set through one instance shows through the other.
    a.setDefaultLogLevel(4);
    EXPECT_EQ(b.getDefaultLogLevel(), 4);
    a.setDefaultLogLevel(0);
    EXPECT_EQ(b.getDefaultLogLevel(), 0);
    // 9 is clamped to the top index 4, and -3 to 0.
    a.setDefaultLogLevel(9);
    EXPECT_EQ(b.getDefaultLogLevel(), 4);
    a.setDefaultLogLevel(-3);
    EXPECT_EQ(b.getDefaultLogLevel(), 0);
    // Each call is told, with the level taken.
    ASSERT_EQ(sets.count(), 4);
    EXPECT_EQ(sets.at(2).at(0).toInt(), 4);
    EXPECT_EQ(sets.at(3).at(0).toInt(), 0);

    // Critical passes even the strictest level; every instance relays it.
    QSignalSpy spyA(&a, &Logger::outputAvailable);
    QSignalSpy spyB(&b, &Logger::outputAvailable);
    // At level 0, LOG_ERROR is held back, while critical reaches both instances once each.
    Logger::writeLog(Tavik::LOG_ERROR, "hidden");
    Logger::writeLog(Tavik::LOG_CRITICAL, "shown");
    EXPECT_EQ(spyA.count(), 1);
    EXPECT_EQ(spyB.count(), 1);
}

TEST_F(LoggerTest, MessagesFromOtherThreadsArriveQueuedOnTheLoggersThread)
{
    Logger logger;
    logger.setDefaultLogLevel(Tavik::LOG_DEBUG);
    // These are atomic because the slot's thread is what this test checks, and it may not be the
    // test's own thread.
    std::atomic<int> received{0};
    std::atomic<bool> wrongThread{false};
    QStringList texts;
    QThread* uiThread = QThread::currentThread();
    QObject::connect(&logger, &Logger::outputAvailable, [&](LogLevel level, const QString& text) {
        if (QThread::currentThread() != uiThread)
            wrongThread = true;
        EXPECT_EQ(level, Tavik::LOG_INFO);
        texts << text;
        ++received;
    });

    constexpr int threads = 4;
    constexpr int perThread = 50;
    // Four threads each send 50 texts, 200 in all.
    writeFromThreads(threads, perThread, Tavik::LOG_INFO, QStringLiteral("t%1 m%2"));

    // Nothing arrives before the event loop runs: delivery is queued.
    EXPECT_EQ(received.load(), 0);
    // waitFor runs the event loop until all 200 texts have been delivered.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return received.load() == threads * perThread; }));
    EXPECT_FALSE(wrongThread.load());
    // Each writer's messages keep their order.
    for (int t = 0; t < threads; ++t) {
        int next = 0;
        // Prefixes like "t1 " are distinct because thread numbers are single digits; each writer's
        // texts must appear as m0, m1 and so on in order, each with the added line break.
        for (const QString& text : texts) {
            if (text.startsWith(QStringLiteral("t%1 ").arg(t))) {
                EXPECT_EQ(text, QStringLiteral("t%1 m%2\n").arg(t).arg(next));
                ++next;
            }
        }
        EXPECT_EQ(next, perThread);
    }
}

TEST_F(LoggerTest, AppendsShownLinesToTheLogFileUntilStopped)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("viewer.log");
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier line\n");
    }

    Logger logger;
    logger.setLogFileName(path);
    EXPECT_EQ(logger.getLogFileName(), path);
    Logger::writeLog(Tavik::LOG_ERROR, "Failed to disconnect depth camera");
    // LOG_DEBUG is below the reset default of LOG_INFO, so this text is not written.
    Logger::writeLog(Tavik::LOG_DEBUG, "filtered out");
    Logger::writeLog(Tavik::LOG_INFO, "succeed  to disconnect depth camera");
    // After stop(), texts no longer go to the file, so "after stop" is missing from it.
    logger.stop();
    Logger::writeLog(Tavik::LOG_INFO, "after stop");

    QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "earlier line");
    // Only the line ends are checked: the text follows its bracketed level name, whatever comes
    // before that.
    EXPECT_TRUE(lines[1].endsWith("[Error] Failed to disconnect depth camera")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith("[Information] succeed  to disconnect depth camera")) << lines[2].toStdString();

    // A name set again after stop() opens the file once more, appending.
    logger.setLogFileName(path);
    Logger::writeLog(Tavik::LOG_WARNING, "again");
    lines = fileLines(path);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines[3].endsWith("[Warning] again"));
}

TEST_F(LoggerTest, EmptyOrUnwritableFileNameOnlyTurnsTheFileOff)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Logger logger;
    QSignalSpy shown(&logger, &Logger::outputAvailable);

    // A file in a folder that does not exist cannot be opened; it is not created, and texts are
    // still shown.
    logger.setLogFileName(dir.filePath("missing-folder/viewer.log"));
    Logger::writeLog(Tavik::LOG_ERROR, "still shown");
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("missing-folder/viewer.log")));

    const QString path = dir.filePath("viewer.log");
    logger.setLogFileName(path);
    Logger::writeLog(Tavik::LOG_ERROR, "to file");
    logger.setLogFileName(QString());
    EXPECT_EQ(logger.getLogFileName(), QString());
    Logger::writeLog(Tavik::LOG_ERROR, "not to file");
    // All three texts were shown, but only the one written while the name was set reached the
    // file.
    EXPECT_EQ(shown.count(), 3);
    EXPECT_EQ(fileLines(path).size(), 1);
}

TEST_F(LoggerTest, AFileOpenedAtOnceOrRefusedWithItsReasonKeepingTheOneBefore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Logger logger;
    const QString path = dir.filePath("viewer.log");
    QString reason;
    // openLogFile returns whether it succeeded and, on failure, writes the reason through the
    // pointer.
    ASSERT_TRUE(logger.openLogFile(path, &reason));
    EXPECT_TRUE(QFile::exists(path)); // before any line
    // A FIFO, read from so that opening it would not wait: no plain file.
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The system's words, in the language of the locale in effect.
    const QString noSuchFile = QString::fromLocal8Bit(std::strerror(ENOENT));
    // Each refusal gives its reason and keeps the file opened first: a missing folder yields the
    // system's ENOENT text, and the other cases fixed wording.
    for (const auto& [name, why] : {std::pair{dir.filePath("missing-folder/viewer.log"), noSuchFile},
                                    {QString(), QStringLiteral("no file name given")},
                                    {fifo, QStringLiteral("not a regular file")},
                                    {dir.path(), QStringLiteral("a folder, not a file")}}) {
        EXPECT_FALSE(logger.openLogFile(name, &reason)) << name.toStdString();
        EXPECT_EQ(reason, why);
        EXPECT_EQ(logger.getLogFileName(), path);
    }
    ::close(reader);
    // After all four refusals, writes still go to the first file only.
    Logger::writeLog(Tavik::LOG_ERROR, "still to the file");
    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("still to the file"));
}

TEST_F(LoggerTest, ConcurrentWritersKeepFileLinesWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("busy.log");
    Logger logger;
    logger.setLogFileName(path);

    // Six writers with 100 lines each give 600 lines in the file.
    constexpr int threads = 6;
    constexpr int perThread = 100;
    writeFromThreads(threads, perThread, Tavik::LOG_WARNING, QStringLiteral("writer %1 line %2"));
    logger.stop();

    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), threads * perThread);
    // Each line must hold two non-space fields, the level tag and one writer's text, with nothing
    // from another line mixed in; \d fits a single writer digit because there are fewer than ten
    // writers.
    QRegularExpression whole(QStringLiteral("^\\S+ \\S+ \\[Warning\\] writer \\d line \\d+$"));
    for (const QString& line : lines)
        EXPECT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
}

} // namespace
