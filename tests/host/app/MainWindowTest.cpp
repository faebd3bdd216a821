// The viewer's main window, offscreen: its docks, wired; the views, the menus,
// the status bar and the dialogs over its session; streams from the simulated
// camera to the views and shuts down cleanly.

#include "tests/host/app/MainWindowFixture.h"

#include "host/app/SettingsDock.h"
#include "Kelvra/dialogs/FilterSettingsDialog.h"
#include "Kelvra/docks/AmplitudeViewDock.h"
#include "Kelvra/docks/CloudViewDock.h"
#include "Kelvra/docks/ColorViewDock.h"
#include "Kelvra/docks/CombinedViewDock.h"
#include "Kelvra/docks/LineChartDock.h"
#include "Kelvra/docks/PhaseViewDock.h"
#include "Kelvra/docks/PipelineDiagramDock.h"
#include "Kelvra/docks/TriggerPanelDock.h"
#include "Kelvra/views/ClipRangeView.h"
#include "Kelvra/views/EffectFilterPage.h"
#include "platform/base/DataFormat.h"
#include "platform/base/DataView.h"
#include "platform/base/QxtSpanSlider.h"
#include "platform/base/StatusMessageBar.h"
#include "platform/base/ViewCommunicator.h"
#include "platform/plot/InfiniteLine.h"
#include "platform/plot/LabelItem.h"
#include "platform/plot/PlotCurve.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using MainWindowTest = MainWindowFixture;

// The window builds ten docks: the five view docks first, then settings, diagram, chart, trigger
// and log. getDocks lists them in that order.
TEST_F(MainWindowTest, DocksAreMadeWiredAndListedInTheViewMenu)
{
    const QList<QDockWidget*> docks = window->getDocks();
    ASSERT_EQ(docks.size(), 10);
    // The fixture's titles() reads just these first five, so the title checks below rely on this
    // order.
    EXPECT_EQ(docks.mid(0, 5),
              (QList<QDockWidget*>{window->getAmplitudeDock(), window->getPhaseDock(), window->getCloudDock(),
                                   window->getCombinedDock(), window->getColorDock()}));
    EXPECT_EQ(docks.mid(5),
              (QList<QDockWidget*>{window->getSettingsDock(), window->getDiagramDock(), window->getChartDock(),
                                   window->getTriggerDock(), window->getLogDock()}));
    // Captions until the first camera news.
    EXPECT_EQ(titles(), QStringList({"Amplitude", "Phase", "Tavik", "All In One", "RGB"}));

    // Every dock that talks to the camera shares the window's one stream hub. The diagram dock
    // takes it as its depth camera controller.
    Kelvra::StreamHub* hub = window->getStreamHub();
    EXPECT_EQ(window->getChartDock()->getStreamHub(), hub);
    EXPECT_EQ(window->getTriggerDock()->getStreamHub(), hub);
    EXPECT_EQ(window->getDiagramDock()->getDepthCameraController(), hub);
    EXPECT_EQ(window->getAmplitudeDock()->streamHub, hub);
    EXPECT_EQ(window->getPhaseDock()->streamHub, hub);
    EXPECT_EQ(window->getCloudDock()->streamHub, hub);
    EXPECT_EQ(window->getCombinedDock()->streamHub, hub);
    EXPECT_EQ(window->getColorDock()->streamHub, hub);
    StatusMessageBar* bar = window->statusMessage();
    // Each view container, including the combined dock's two, reports pointer read-outs to the
    // window's single status bar.
    for (DataViewContainer* view : {window->amplitudeContainer(), window->phaseContainer(), window->cloudContainer(),
                                    window->getCombinedDock()->viewerPhase, window->getCombinedDock()->viewerAmplitude})
        EXPECT_EQ(view->view()->getStatusBar(), bar) << view->getFormatName().toStdString();
    QCoreApplication::processEvents(); // a floating log shows once the window has
    // Each dock is parented to the window and has a toggle in the View menu. Every toggle is
    // checked because every dock starts shown.
    for (QDockWidget* dock : docks) {
        EXPECT_EQ(dock->parentWidget(), window.get());
        EXPECT_TRUE(window->getViewMenu()->actions().contains(window->viewAction(dock)));
        EXPECT_TRUE(window->viewAction(dock)->isChecked());
    }
    // The lens focusing action sits before the dock entries.
    EXPECT_EQ(window->getViewMenu()->actions().first(), window->lensFocusingAction);

    // One call adds a dock to the layout and the View menu.
    auto* extra = new QDockWidget("Extra");
    // addDock puts the new dock in the named area, tabbed with the given dock, and appends its
    // toggle to the end of the View menu.
    window->addDock(extra, Qt::RightDockWidgetArea, window->getCloudDock());
    EXPECT_EQ(window->getDocks().last(), extra);
    EXPECT_EQ(window->getViewMenu()->actions().last(), window->viewAction(extra));
    EXPECT_EQ(window->dockWidgetArea(extra), Qt::RightDockWidgetArea);
    EXPECT_TRUE(window->tabifiedDockWidgets(window->getCloudDock()).contains(extra));
    QCoreApplication::processEvents();
    // The existing tab keeps the front, and the newly added one sits behind it.
    EXPECT_TRUE(MainWindow::isDockShowing(window->getCloudDock())); // stays in front
    EXPECT_FALSE(MainWindow::isDockShowing(extra));
}

TEST_F(MainWindowTest, TheViewMenuNamesEachDockByWhatItShowsAlsoWithoutACamera)
{
    // The View menu names docks by their content even when their titles change. After a disconnect
    // sets every view dock's title to "Disconnect", the menu still reads these names.
    const QStringList names({"Amplitude", "Phase", "Tavik", "All In One", "RGB", "Settings", "Data Flow Diagram",
                             "PolygonalChart", "ExtensionCommand", "Logs"});
    auto menuNames = [&] {
        QStringList texts;
        for (QDockWidget* dock : window->getDocks())
            texts << window->viewAction(dock)->text();
        return texts;
    };
    window->disconnectAction->trigger();
    ASSERT_EQ(titles(), QStringList({"Disconnect", "Disconnect", "Disconnect", "Disconnect", "Disconnect"}));
    EXPECT_EQ(menuNames(), names);

    // Each entry still shows and hides its dock, and follows the dock closed elsewhere.
    QDockWidget* phase = window->getPhaseDock();
    // Triggering the entry hides and then shows the dock. Closing the dock by itself unchecks the
    // entry, so the two stay in step either way.
    QAction* action = window->viewAction(phase);
    action->trigger();
    EXPECT_FALSE(phase->isVisible());
    EXPECT_FALSE(action->isChecked());
    action->trigger();
    EXPECT_TRUE(phase->isVisible());
    phase->close();
    EXPECT_FALSE(action->isChecked());

    // Using the camera again retitles the docks but leaves the menu names unchanged.
    session()->useCamera(camera);
    EXPECT_EQ(menuNames(), names);
}

TEST_F(MainWindowTest, StreamsFromTheCameraToBothViews)
{
    // The transport bar starts on the live source. Starting streams the simulated camera's 320 ×
    // 240 frames to both plane views.
    EXPECT_EQ(bar()->sourceChooser()->currentText(), "Live Capture");
    bar()->startAction->trigger();
    ASSERT_TRUE(bothViewsDrew(5));
    EXPECT_EQ(amplitudeView()->getImageItem()->width(), 320);
    EXPECT_EQ(phaseView()->getImageItem()->height(), 240);
    // Both views are linked and read out depth.
    EXPECT_TRUE(amplitudeView()->isLinked());
    EXPECT_TRUE(phaseView()->isDisplayDepth());
    EXPECT_EQ(amplitudeView()->getStatusBar(), window->statusMessage());
    // The bar follows the session and asks it.
    EXPECT_EQ(bar()->positionText(), "live");
    EXPECT_FALSE(bar()->startAction->isEnabled());
    bar()->stopAction->trigger();
    EXPECT_FALSE(window->getStreamHub()->isRunning());
    EXPECT_TRUE(bar()->startAction->isEnabled());
}

TEST_F(MainWindowTest, NoViewShowsAPictureBeforeTheFirstFrameNorAfterABlank)
{
    // No picture of "no frame yet" (zeros through the phase colour map: a
    // block of one colour) in any view shown, nor in one shown later.
    const auto nothingShown = [&] {
        // Drains pending events first so queued hand-overs and repaints have landed. It then
        // fails, naming the view, for every visible plane view that holds an image.
        KelvraTest::drainEvents();
        bool nothing = true;
        for (Kelvra::PlaneView* view : window->findChildren<Kelvra::PlaneView*>())
            if (view->isVisible() && view->getImageItem()->hasImage()) {
                ADD_FAILURE() << view->getDataFormat()->name.toStdString() << " shows a picture";
                nothing = false;
            }
        return nothing;
    };
    EXPECT_TRUE(nothingShown());
    // Raising the combined dock makes its own plane views visible, so they are checked too.
    // Raising the cloud dock afterwards puts the layout back.
    window->getCombinedDock()->raise();
    EXPECT_TRUE(nothingShown());
    window->getCloudDock()->raise();

    session()->start();
    ASSERT_TRUE(bothViewsDrew(2));
    // Once frames have been shown, a disconnect must clear them, so the check runs again with the
    // combined dock both behind and raised.
    window->disconnectAction->trigger();
    EXPECT_TRUE(nothingShown());
    window->getCombinedDock()->raise();
    EXPECT_TRUE(nothingShown());
    // A resize lays the views out again, with nothing to show.
    window->resize(window->width() - 40, window->height() - 30);
    EXPECT_TRUE(nothingShown());
}

TEST_F(MainWindowTest, TheViewersOwnLinesReachTheLogDock)
{
    // This line is written when the fixture's window connects the camera.
    EXPECT_TRUE(logShows(QStringLiteral("Camera connected: Quenta14Camera SIM-14-0001")));
    // The failed open shows a box. The modal hook closes it so the open can finish.
    KelvraTest::onModal([](QWidget* box) { box->close(); });
    // open() waits for openFinished and returns its second argument, which is false here because
    // the path does not exist.
    EXPECT_FALSE(open("/nonexistent/recording.tvks"));
    EXPECT_TRUE(logShows(QStringLiteral("Cannot play the recording /nonexistent/recording.tvks: ")));
    ASSERT_TRUE(open(KELVRA_SAMPLE_RECORDING));
    EXPECT_TRUE(logShows(QStringLiteral("Recording opened: ") + KELVRA_SAMPLE_RECORDING));
    // The stream controller's own lines reach it too.
    window->disconnectAction->trigger();
    // Disconnecting writes the stream controller's own message, matched exactly as it is logged,
    // double space included.
    EXPECT_TRUE(logShows(QStringLiteral("succeed  to disconnect depth camera")));
}

TEST_F(MainWindowTest, ARecordingThatIsAPipeIsRefusedAtOnceForWhatItIs)
{
    const QString pipe = recordings.filePath(QStringLiteral("pipe.tvks"));
    // mkfifo makes a named pipe in the temporary folder. Opening such a pipe for reading blocks
    // until a writer appears, which is what the writer thread below guards against.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // An open that waited for a writer would get one after a while, so that
    // the test ends either way.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    // The writer waits up to 20 seconds for done. Only if that time passes does it open the pipe
    // for writing and close it, which releases any reader blocked on it.
    std::thread writer([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
            ::close(::open(QFile::encodeName(pipe).constData(), O_WRONLY));
    });
    QString box;
    // Records the error box's title and text, then closes the box so the open can report its
    // outcome.
    KelvraTest::onModal([&](QWidget* w) {
        box = w->windowTitle() + ": " + static_cast<QMessageBox*>(w)->text();
        w->close();
    });
    const bool opened = open(pipe);
    {
        // done is set under the mutex before notify, so the writer's predicate sees it and the
        // thread ends at once instead of after its timeout. The join then leaves no thread running
        // past the test.
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    writer.join();
    EXPECT_FALSE(opened);
    // The reason given is the file's kind, and the same line must appear both in the box and in
    // the log.
    const QString line = QStringLiteral("Cannot play the recording %1: not a regular file").arg(pipe);
    // The box arrives through the modal hook, so the test waits for it rather than reading it at
    // once.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !box.isEmpty(); }));
    EXPECT_EQ(box, "Open Recording Failed: " + line);
    EXPECT_TRUE(logShows(line));
}

namespace {

// The open's progress dialog over `window` once it has shown some progress.
QProgressDialog* shownProgress(QWidget* window)
{
    // Polls every progress dialog below the window. Only one that is visible and past zero counts,
    // so a dialog created but not yet advanced is skipped. The function returns null if none
    // appears, because the waitFor result is ignored.
    QProgressDialog* shown = nullptr;
    KelvraTest::waitFor([&] {
        for (QProgressDialog* progress : window->findChildren<QProgressDialog*>())
            if (progress->isVisible() && progress->value() > 0)
                shown = progress;
        return shown != nullptr;
    });
    return shown;
}

} // namespace

TEST_F(MainWindowTest, ALongOpenShowsItsProgressAndCancelOrClosingTheWindowGivesItUp)
{
    // The holes recording opens slowly enough for its progress dialog to be seen and given up
    // midway. The source count is kept to prove that giving up adds no source.
    const QString holes = SessionTest::holesRecording(recordings);
    const std::size_t sources = window->getStreamHub()->getSources().size();
    // Runs twice: once pressing the dialog's Cancel, once closing the main window. Both must give
    // the open up in the same way.
    for (const bool byClosing : {false, true}) {
        SCOPED_TRACE(byClosing ? "closing the window" : "Cancel");
        QSignalSpy done(session(), &ViewerSession::openFinished);
        session()->openRecording(holes);
        // Held in a QPointer because the dialog may be deleted when the open ends. The last check
        // then accepts a null pointer as gone.
        QPointer<QProgressDialog> progress = shownProgress(window.get()); // it goes with the open
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->windowTitle(), "Open Recording");
        if (byClosing)
            window->close();
        else
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        // Giving up must be reported within two seconds.
        ASSERT_TRUE(KelvraTest::waitFor([&] { return done.count() == 1; }, 2000));
        // openFinished carries the path and whether it plays, which is false for a given-up open.
        EXPECT_EQ(done.first(), QVariantList({holes, false}));
        EXPECT_EQ(window->getStreamHub()->getSources().size(), sources);
        EXPECT_TRUE(KelvraTest::waitFor([&] { return !progress || !progress->isVisible(); }));
    }
}

TEST_F(MainWindowTest, EnterInTheOpensDialogGivesNothingUpAndFileOpenQueuesTheNext)
{
    const QString holes = SessionTest::holesRecording(recordings);
    QSignalSpy done(session(), &ViewerSession::openFinished);
    session()->openRecording(holes);
    QPointer<QProgressDialog> progress = shownProgress(window.get());
    ASSERT_TRUE(progress);
    progress->activateWindow();
    // The dialog is made the active window so the keys below go to it and not to the main window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(progress));
    // None of these keys may press the dialog's Cancel button. After draining events nothing has
    // finished and the open is still running.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(progress, key);
    KelvraTest::drainEvents();
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(session()->isOpening());
    ASSERT_TRUE(progress && progress->isVisible());

    // Ctrl+O there opens the file dialog; the file picked waits its turn.
    KelvraTest::onModal([](QWidget* modal) {
        // The file dialog that Ctrl+O opens picks the sample recording and is accepted through its
        // accept slot, as an OK click would.
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_TRUE(dialog);
        dialog->selectFile(QStringLiteral(KELVRA_SAMPLE_RECORDING));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QTest::keyClick(progress, Qt::Key_O, Qt::ControlModifier);
    // The second file does not interrupt the first: it is queued, and the status bar says it waits
    // for the first open.
    const QString waits =
        QStringLiteral("Recording %1 opens once %2 is open").arg(QStringLiteral(KELVRA_SAMPLE_RECORDING), holes);
    EXPECT_TRUE(KelvraTest::waitFor([&] { return window->statusMessage()->currentMessage() == waits; }))
        << window->statusMessage()->currentMessage().toStdString();
    EXPECT_TRUE(done.isEmpty());

    // Its Cancel gives the first up; the second plays.
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return done.count() == 2; }));
    // The second entry is the queued open's outcome. It plays once the holes recording has been
    // given up.
    EXPECT_EQ(done.at(1), QVariantList({QStringLiteral(KELVRA_SAMPLE_RECORDING), true}));
    EXPECT_EQ(bar()->sourceChooser()->currentText(), "sample.tvks");
}

TEST_F(MainWindowTest, WhatTheNamesFileHadCutIsLogged)
{
    // One line of a megabyte in the folder the viewer starts in.
    QTemporaryDir folder;
    // The window reads FunctionName.txt from the current folder when it is built. The folder is
    // switched before the window is rebuilt and restored right after.
    const QString oldFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    QFile names(QStringLiteral("FunctionName.txt"));
    ASSERT_TRUE(names.open(QIODevice::WriteOnly));
    // A single 1 MiB line of 'x' with no newline tests both limits at once. The read stops at
    // 65536 bytes and the line is cut to 64 characters, and each cut is logged.
    names.write(QByteArray(1 << 20, 'x'));
    names.close();
    // The old window goes first, so only one window exists while the new one is built.
    window.reset();
    window = std::make_unique<MainWindow>(&cameraSystem, camera);
    QDir::setCurrent(oldFolder);
    EXPECT_TRUE(logShows(QStringLiteral("FunctionName.txt: only its first 65536 bytes read")));
    EXPECT_TRUE(logShows(QStringLiteral("FunctionName.txt: line 1 cut to 64 characters")));
}

TEST_F(MainWindowTest, StatisticsFollowThePointUnderTheMouse)
{
    // With a settling time of 5, the kept history holds at most five sets, as checked once the
    // first statistics appear.
    window->getDataEngine()->setSettlingTime(5);
    window->statusMessage()->enableStatistics->setChecked(true);
    EXPECT_TRUE(window->getDataEngine()->isStatisticsEnabled());
    // Statistics are for a point in the picture. Here the point is set directly on the bar instead
    // of through a mouse move.
    window->statusMessage()->setPoint(QPointF(100.5, 80.5));
    session()->start();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return window->statusMessage()->statisticsText().startsWith("Z mean:"); }));
    EXPECT_LE(window->getDataEngine()->historySnapshot().size(), 5u);

    // Unticking clears both the shown text and the engine's kept history.
    window->statusMessage()->enableStatistics->setChecked(false);
    EXPECT_TRUE(window->statusMessage()->statisticsText().isEmpty());
    EXPECT_TRUE(window->getDataEngine()->historySnapshot().empty());
}

TEST_F(MainWindowTest, ReadOutAndStatisticsNameThePixelShownUnderTheFlippedPicture)
{
    HostDataEngine* engine = window->getDataEngine();
    StatusMessageBar* bar = window->statusMessage();
    engine->setSettlingTime(5);
    bar->enableStatistics->setChecked(true);
    // Set by set, so that the set on show when paused is whole.
    cameraSystem.simulation().setManualDelivery(camera, true);
    // With manual delivery, frames come only when showSetsUntil hands them over. The set on show
    // after the pause is therefore a complete one.
    session()->start();
    // Hands sets over until both views have drawn four and the engine has kept at least two for
    // statistics.
    ASSERT_TRUE(showSetsUntil(cameraSystem, camera, *engine, [&] {
        return amplitudeView()->getUpdateCount() >= 4 && phaseView()->getUpdateCount() >= 4
            && engine->historySnapshot().size() >= 2;
    }));
    // While paused no new set arrives, so everything below reads that last complete set.
    session()->pause();

    // Both flips, shown at once although no frame comes.
    Kelvra::PlaneView* view = amplitudeView();
    // The flips go through the shared view communicator. The wait compares the picture with the
    // engine's amplitude flipped on both axes (cv::flip with -1) until they match, with no new
    // frame arriving.
    emit DataView::communicator()->hFlipChanged(true);
    emit DataView::communicator()->vFlipChanged(true);
    ASSERT_TRUE(KelvraTest::waitFor([&] {
        cv::Mat flipped;
        cv::flip(engine->data()[DataChannels::AMPLITUDE], flipped, -1);
        return cv::countNonZero(view->getImageItem()->image() != flipped) == 0;
    }));

    // The picture's (300, 200) shows the frame's pixel (19, 39).
    view->getMousePosition(view->getImageItem()->mapToScene(QPointF(300.5, 200.5)));
    // With both flips on a 320 × 240 frame, the picture's (300, 200) maps to (320 − 1 − 300, 240 −
    // 1 − 200) = (19, 39). The bar shows that pixel's centre, 19.5 and 39.5.
    EXPECT_EQ(view->getPoint(), (Kelvra::PlaneView::Pixel{{19, 39}}));
    EXPECT_EQ(bar->pointText(), "x: 19.5  y: 39.5");
    ASSERT_TRUE(view->getText());
    const float depth = engine->data()[DataChannels::DEPTH].at<float>(19, 39);
    // The view's read-out ends with the depth in metres, zero-padded to seven characters with four
    // decimals.
    EXPECT_TRUE(view->getText()->endsWith(QString::asprintf("Z: %07.4fm", depth))) << view->getText()->toStdString();
    const QString first = bar->statisticsText();
    EXPECT_TRUE(first.startsWith("Z mean:"));
    // The bar's statistics are the engine's statistics for that pixel's centre.
    EXPECT_EQ(first, engine->statisticsText(QPointF(19.5, 39.5)));

    // Paused, another pixel at another depth: the statistics follow the pointer.
    view->getMousePosition(view->getImageItem()->mapToScene(QPointF(160.5, 120.5)));
    // The picture's (160, 120) flips to (159, 119). While paused, moving the pointer alone changes
    // the statistics.
    EXPECT_EQ(view->getPoint(), (Kelvra::PlaneView::Pixel{{159, 119}}));
    EXPECT_EQ(bar->statisticsText(), engine->statisticsText(QPointF(159.5, 119.5)));
    EXPECT_NE(bar->statisticsText(), first);

    // Ticked afresh while paused, nothing is kept yet: said so.
    bar->enableStatistics->setChecked(false);
    // Re-ticking cleared the history, and no frame comes while paused, so the bar shows the
    // session's no-history text.
    bar->enableStatistics->setChecked(true);
    EXPECT_EQ(bar->statisticsText(), ViewerSession::NO_HISTORY_TEXT);

    // The flips live on the shared communicator, so they are undone here to leave later windows
    // unflipped.
    emit DataView::communicator()->hFlipChanged(false);
    emit DataView::communicator()->vFlipChanged(false);
    QCoreApplication::processEvents();
}

TEST_F(MainWindowTest, TheCloudsDrawOnlyPointsWithinTheDepthLimits)
{
    // The cloud must have drawn once before the limits change. Pausing keeps new frames from
    // redrawing it during the count below.
    session()->start();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return cloudView()->renderCount() > 0; }));
    session()->pause();
    PointCloudView* combinedCloud = window->getCombinedDock()->findChild<PointCloudView*>();
    ASSERT_TRUE(combinedCloud);
    // The unambiguous-range page's "depth" thresholds, in metres, bound nothing.
    emit DataView::communicator()->thresholdsChanged(QStringLiteral("depth"), 0, 3.9972);
    // A "depth" threshold from the unambiguous-range page is not a depth limit, so the far limit
    // stays infinite.
    EXPECT_TRUE(std::isinf(cloudView()->renderer().farLimit()));

    // The depth limit page's handles, in millimetres; each move draws again at once.
    Kelvra::ClipRangeView* page = window->getSettingsDock()->depthLimitPage();
    const int64_t drawn = cloudView()->renderCount();
    // The slider positions are divided by 10000: 25000 gives a far limit of 2.5 and 15000 a near
    // limit of 1.5. Both the cloud dock's view and the combined dock's view take them.
    page->spanSlider->setUpperPosition(25000);
    page->spanSlider->setLowerPosition(15000);
    for (PointCloudView* view : {cloudView(), combinedCloud}) {
        EXPECT_FLOAT_EQ(view->renderer().nearLimit(), 1.5f);
        EXPECT_FLOAT_EQ(view->renderer().farLimit(), 2.5f);
    }
    // Two handle moves cause two redraws, with no frame arriving while paused.
    EXPECT_EQ(cloudView()->renderCount(), drawn + 2);
}

TEST_F(MainWindowTest, TheOpenRecordingDialogOffersRecordingsFirst)
{
    QStringList filters;
    // The hook reads the file dialog's filters and closes it. The recordings filter is expected
    // first, so it is the one selected when the dialog opens.
    KelvraTest::onModal([&](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal))
            filters = dialog->nameFilters();
        modal->close();
    });
    window->openAction->trigger();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(filters.front(), "Recordings (*.tvks)");
    EXPECT_TRUE(filters.contains("All Files (*)"));
}

TEST_F(MainWindowTest, MenusReachTheViewHubAndTheCamera)
{
    // The spy records each lensFocusing emission. The action toggles, so it sends true and then
    // false.
    QSignalSpy lens(DataView::communicator(), &ViewCommunicator::lensFocusing);
    window->lensFocusingAction->trigger();
    ASSERT_EQ(lens.count(), 1);
    EXPECT_TRUE(lens.at(0).at(0).toBool());
    window->lensFocusingAction->trigger();
    EXPECT_FALSE(lens.at(1).at(0).toBool());

    QStringList menus;
    for (QAction* a : window->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Camera", "&View", "&Settings", "&Help"}));

    EXPECT_TRUE(window->disconnectAction->isEnabled());
    // The settings pages hold the camera (with its parameter handlers); they
    // let go of it before the camera system is asked to disconnect it.
    const long before = camera.use_count();
    // holders is taken at the moment the disconnect is logged.
    long holders = 0;
    // A direct connection reads the count inside the disconnect call itself. It must already be
    // below the count before, which shows the settings pages let go of the camera first.
    const auto watch = QObject::connect(
        LoggerCore::instance(), &LoggerCore::messageWritten, window.get(),
        [&](Tavik::LogLevel, const QString& text) {
            if (text.contains(QStringLiteral("disconnect depth camera")))
                holders = camera.use_count();
        },
        Qt::DirectConnection);
    window->disconnectAction->trigger();
    QObject::disconnect(watch);
    EXPECT_GT(holders, 0);
    EXPECT_LT(holders, before);
    // After the disconnect the hub has no camera, every view dock reads "Disconnect", the source
    // list is empty, and both disconnect and start are disabled.
    EXPECT_FALSE(window->getStreamHub()->getDepthCamera());
    // The settings pages let go of it first: only this test holds it now.
    EXPECT_EQ(camera.use_count(), 1);
    EXPECT_EQ(titles(), QStringList({"Disconnect", "Disconnect", "Disconnect", "Disconnect", "Disconnect"}));
    EXPECT_EQ(bar()->sourceChooser()->count(), 0);
    EXPECT_FALSE(window->disconnectAction->isEnabled());
    EXPECT_FALSE(bar()->startAction->isEnabled());
}

TEST_F(MainWindowTest, ShutdownStopsEverythingAndJoins)
{
    // Frames must flow before shutdown so there is something to stop. The published count read
    // after shutdown must not grow when events are processed.
    session()->start();
    ASSERT_TRUE(bothViewsDrew(2));
    // shutdown stops the hub before it returns.
    window->shutdown();
    EXPECT_FALSE(window->getStreamHub()->isRunning());
    const auto published = window->getDataEngine()->frameStats().published;
    QCoreApplication::processEvents();
    EXPECT_EQ(window->getDataEngine()->frameStats().published, published);
    window->shutdown(); // idempotent
    window.reset(); // joins nothing twice, leaves no thread behind
    // Destroying the window leaves the camera stopped as well.
    EXPECT_FALSE(camera->isRunning());
}

TEST_F(MainWindowTest, SelectingAnotherCameraReplacesTheLiveOneAndBackShowsItsFilters)
{
    session()->start();
    ASSERT_TRUE(bothViewsDrew(1));
    // The old range page's address is kept only to compare with the page built for the new camera.
    const void* oldRangePage = window->getSettingsDock()->unambiguousRangePage();
    Kelvra::PointCloudEffectSettingView* page = window->getSettingsDock()->effectPage();
    // Index 1 adds one filter of frame type 1 to the old camera. The diagram then has five items,
    // against four without the filter.
    page->modeList->setCurrentIndex(1); // a filter of the old camera, on the page and in the diagram
    ASSERT_EQ(window->getDiagramDock()->getItems().size(), 5u);
    const auto oldChain = camera->getFilterChain(1);
    ASSERT_EQ(oldChain.size(), 1u);
    // Row 1 is the second simulated device, another camera than the first.
    pickCamera(*window, 1);
    const auto chosen = window->getStreamHub()->getDepthCamera();
    ASSERT_TRUE(chosen);
    EXPECT_NE(chosen, camera);
    EXPECT_TRUE(camera->isConnected()); // left, not disconnected
    EXPECT_NE(static_cast<const void*>(window->getSettingsDock()->unambiguousRangePage()),
              oldRangePage); // built for the new one
    EXPECT_TRUE(logShows(QStringLiteral("Camera connected: QuentaDCamera SIM-D-0002")));
    // The source list holds only the new camera's live source. The combined dock's title reads
    // "ALL In One", matched verbatim.
    EXPECT_EQ(bar()->sourceChooser()->count(), 1);
    EXPECT_EQ(titles(), QStringList({"Amplitude", "Phase", "Tavik", "ALL In One", "RGB"}));
    // Both chain editors show the new camera's filters: none. It streams.
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(window->getDiagramDock()->getItems().size(), 4u);
    EXPECT_TRUE(window->getStreamHub()->isRunning());
    // The new camera itself must deliver: a set with an id above 0 while it runs.
    EXPECT_TRUE(KelvraTest::waitFor([&] {
        const auto set = window->getDataEngine()->newestFrameSet();
        return set && set->id > 0 && chosen->isRunning();
    }));

    // Cancelling keeps the camera.
    pickCamera(*window, -1);
    // Cancelling the picker leaves the chosen camera in place.
    EXPECT_EQ(window->getStreamHub()->getDepthCamera(), chosen);

    // Back to the first camera: its filter is there, in both editors.
    pickCamera(*window, 0);
    // Returning to the first camera restores its chain: the same filter at the same index shows as
    // the page's one row and among the diagram's five items.
    ASSERT_EQ(window->getStreamHub()->getDepthCamera(), camera);
    ASSERT_EQ(camera->getFilterChain(1).size(), 1u);
    EXPECT_EQ(camera->getFilterChain(1)[0].filter, oldChain[0].filter);
    ASSERT_EQ(page->rows().size(), 1u);
    EXPECT_EQ(page->rows()[0].second, oldChain[0].index);
    EXPECT_EQ(window->getDiagramDock()->getItems().size(), 5u);
    EXPECT_TRUE(window->getStreamHub()->isRunning());
}

TEST_F(MainWindowTest, ARecordingRefusedAtStartLeavesTheQuitToTheEventLoop)
{
    // SIGTERM and SIGINT quit the event loop; a box opened before the loop
    // ran would take that quit for itself and the viewer would run on.
    QStringList boxes;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    // Records each modal's title, and for a message box also its text and format. It then quits
    // while the box is still open, and the test expects that quit to end the main loop, not the
    // box's.
    KelvraTest::onModal([&](QWidget* w) {
        boxes << w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            text = box->text();
            format = box->textFormat();
        }
        QCoreApplication::quit(); // the box stays open
    });
    // A name that reads as markup is shown as it is.
    const QString path = QStringLiteral("/nonexistent/<b>x</b>.tvks");
    // startWhenRunning defers the open to the event loop, so no modal exists before exec.
    session()->startWhenRunning(path);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr); // nothing before the loop runs
    QObject guard;
    bool quitAgain = false;
    // A fallback quit after ten seconds, parented to guard so it cannot fire after this scope
    // ends. quitAgain set to true would mean the first quit never ended exec.
    QTimer::singleShot(10000, &guard, [&] {
        quitAgain = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_EQ(boxes, QStringList({"Open Recording Failed"}));
    EXPECT_FALSE(quitAgain);
    // Plain text keeps the "<b>" in the path from being shown as markup.
    EXPECT_EQ(format, Qt::PlainText);
    const QString said = "Cannot play the recording " + path + ": ";
    EXPECT_TRUE(text.startsWith(said)) << text.toStdString();
    EXPECT_TRUE(logShows(said));
    // Then the camera streams, as a start without a recording does.
    EXPECT_TRUE(KelvraTest::waitFor([&] { return window->getStreamHub()->isRunning(); }));
    // After the refused recording the session falls back to the live camera, which streams to both
    // views.
    EXPECT_TRUE(bothViewsDrew(1));
}

TEST_F(MainWindowTest, AnUnpluggedCameraIsLetGoOfAndSaidSo)
{
    session()->start();
    ASSERT_TRUE(bothViewsDrew(2));
    // unplug makes the device vanish under the running stream. The hub must drop the camera and
    // the settings pages must release it, with no disconnect asked for.
    cameraSystem.simulation().unplug(camera);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !window->getStreamHub()->getDepthCamera(); }));
    const QString line = QStringLiteral("Camera lost: Quenta14Camera SIM-14-0001");
    EXPECT_EQ(window->statusMessage()->currentMessage(), line);
    EXPECT_TRUE(logShows(line));
    EXPECT_TRUE(logShows(QStringLiteral("succeed  to disconnect depth camera")));
    EXPECT_EQ(camera.use_count(), 1); // the settings pages let go of it too
    EXPECT_EQ(bar()->sourceChooser()->count(), 0);
    for (QAction* action :
         {bar()->startAction, bar()->pauseAction, bar()->resumeAction, bar()->stopAction, window->disconnectAction})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(titles(), QStringList({"Disconnect", "Disconnect", "Disconnect", "Disconnect", "Disconnect"}));
}

TEST_F(MainWindowTest, ARecordingShownWhenTheCameraIsLostIsNamedByTheDocks)
{
    // A 20-set recording with sets one second apart (1000000 microseconds) is still playing when
    // the camera goes.
    ASSERT_TRUE(open(smallRecording("slow.tvks", 20, 1000000)));
    ASSERT_TRUE(bothViewsDrew(1));
    cameraSystem.simulation().unplug(camera);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !window->getStreamHub()->getDepthCamera(); }));
    // With a recording still shown, the docks keep their names instead of "Disconnect", and the
    // picture stays.
    EXPECT_EQ(titles(), QStringList({"Amplitude", "Phase", "Tavik", "ALL In One", "RGB"}));
    EXPECT_TRUE(amplitudeView()->getImageItem()->hasImage());
    EXPECT_EQ(bar()->sourceChooser()->currentText(), "slow.tvks");
}

TEST_F(MainWindowTest, ACameraThatCannotBeConnectedIsSaidInABoxOnceTheStepHasEnded)
{
    session()->start();
    // The box runs its own event loop: not inside the session's step.
    bool stepEnded = false;
    QStringList boxes;
    // While alive, the watch answers every modal. It picks the picker's fourth row and rejects the
    // error box, marking the box if it arrives before the trigger returns.
    KelvraTest::ModalWatch watch([&](QWidget* w) {
        if (auto* picker = qobject_cast<Kelvra::CameraPickerDialog*>(w)) {
            picker->listview->setCurrentRow(3); // "Quenta14Camera (busy)"
            QTest::mouseClick(picker->okButton, Qt::LeftButton);
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
            boxes << box->windowTitle() + " / " + box->text() + (stepEnded ? "" : " (inside the step)");
            box->reject();
        }
    });
    window->selectCameraAction->trigger();
    // The trigger returns once the picker's step is done. A box shown before this point carries
    // "(inside the step)" and fails the comparison below.
    stepEnded = true;
    const QString line = QStringLiteral("Cannot connect the camera Quenta14Camera SIM-14-0004");
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !boxes.isEmpty(); }));
    EXPECT_EQ(boxes, QStringList({"Connect Camera Failed / " + line}));
    EXPECT_TRUE(logShows(line));
    // The failed connect keeps the old camera, still connected and streaming, with the docks'
    // original titles.
    EXPECT_EQ(window->getStreamHub()->getDepthCamera(), camera);
    EXPECT_TRUE(camera->isConnected());
    EXPECT_TRUE(window->getStreamHub()->isRunning());
    EXPECT_EQ(titles(), QStringList({"Amplitude", "Phase", "Tavik", "All In One", "RGB"}));
}

TEST_F(MainWindowTest, TheAmplitudeSliderCoversTheDataAndFollowsUpdateThresholds)
{
    Kelvra::PlaneView* view = amplitudeView();
    session()->start();
    ASSERT_TRUE(bothViewsDrew(5));
    // A set may come without its amplitude image when frames are dropped.
    double brightest = 0;
    // Waits for a set whose amplitude is present and already drawn with some non-black pixel, then
    // takes its brightest value.
    ASSERT_TRUE(KelvraTest::waitFor([&] {
        const cv::Mat amplitude = window->getDataEngine()->data().value("amplitude");
        if (amplitude.empty() || cv::countNonZero(view->getImageItem()->image()) == 0)
            return false;
        cv::minMaxLoc(amplitude, nullptr, &brightest);
        return true;
    }));
    // The brightest value is above 1000, and the slider's maximum must still reach it.
    EXPECT_GT(brightest, 1000.0); // the data reach beyond a range of 1000
    EXPECT_LE(brightest, view->getSpanSlider()->maximum());

    // Auto levels sets the view's levels, and the slider handles follow them rounded to the
    // nearest integer.
    view->getMenu()->autoLevelsAction->trigger();
    const auto levels = view->getLevels();
    EXPECT_GT(levels[1], 1000.0);
    EXPECT_EQ(view->getSpanSlider()->lowerPosition(), static_cast<int>(std::lround(levels[0])));
    EXPECT_EQ(view->getSpanSlider()->upperPosition(), static_cast<int>(std::lround(levels[1])));
}

TEST_F(MainWindowTest, ReadOutsAreClearedWhenFramesOfAnotherSizeCome)
{
    session()->start();
    ASSERT_TRUE(bothViewsDrew(2));
    Kelvra::PlaneView* view = amplitudeView();
    window->statusMessage()->enableStatistics->setChecked(true);
    // A pixel that the smaller frames below have too.
    view->getMousePosition(view->getImageItem()->mapToScene(QPointF(20.5, 10.5)));
    StatusMessageBar* bar = window->statusMessage();
    // Waits for both the view's read-out and the bar's statistics at the pixel (20, 10), which
    // lies inside the 40 × 30 frames played next.
    ASSERT_TRUE(KelvraTest::waitFor(
        [&] { return !view->getStatus()->text().isEmpty() && bar->statisticsText().startsWith("Z mean:"); }));
    EXPECT_FALSE(bar->pointText().isEmpty());

    // Plays 60 sets at the new size 40 × 30. After two redraws, the view's read-out, its point,
    // and the bar's point and statistics must all be empty.
    ASSERT_TRUE(playsFramesOf(60, 40, 30));
    ASSERT_TRUE(KelvraTest::waitFor([&] { return view->getUpdateCount() >= 2; }));
    EXPECT_TRUE(view->getStatus()->text().isEmpty());
    EXPECT_FALSE(view->getPoint());
    EXPECT_TRUE(bar->pointText().isEmpty());
    EXPECT_TRUE(bar->statisticsText().isEmpty());
}

TEST_F(MainWindowTest, FramesOfNoPixelsShowNothing)
{
    session()->start();
    ASSERT_TRUE(bothViewsDrew(2));
    // Two sets: too few for the views' own reset on their third frame.
    ASSERT_TRUE(playsFramesOf(2, 0, 0));
    // A zero-pixel frame may leave either no image or an all-black one, and either counts as
    // nothing shown.
    for (Kelvra::PlaneView* view : {amplitudeView(), phaseView()}) {
        const Plot::ImageItem* item = view->getImageItem();
        EXPECT_TRUE(!item->hasImage() || cv::countNonZero(item->image()) == 0)
            << view->getDataFormat()->name.toStdString();
    }
}

TEST_F(MainWindowTest, DisconnectingLeavesNoPictureOfTheLastFrame)
{
    cameraSystem.simulation().setManualDelivery(camera, true);
    session()->start();
    ASSERT_TRUE(showSetsUntil(cameraSystem, camera, *window->getDataEngine(), [&] {
        return amplitudeView()->getUpdateCount() >= 3 && phaseView()->getUpdateCount() >= 3
            && cloudView()->renderCount() >= 2 && cloudPictureShowsPoints(cloudView());
    }));
    amplitudeView()->getMousePosition(amplitudeView()->getImageItem()->mapToScene(QPointF(20.5, 10.5)));
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !window->statusMessage()->pointText().isEmpty(); }));

    // A set on its way when the camera goes (converted, its hand-over not yet
    // handled) is not shown once it arrives.
    HostDataEngine* engine = window->getDataEngine();
    // Counts the engine's queued hand-overs, so the test can tell when the pending one has been
    // posted.
    KelvraTest::QueuedCalls handOvers(engine);
    const uint64_t converted = engine->frameStats().converted;
    ASSERT_TRUE(cameraSystem.simulation().deliverFrameSets(camera, 1));
    // Waits without processing events, so the converted set's hand-over stays queued and is not
    // yet handled.
    ASSERT_TRUE(KelvraTest::waitWithoutEvents([&] { return engine->frameStats().converted > converted; }));
    // Disconnects while that hand-over is pending. Once draining events handles it, nothing of the
    // set may show: no images, no read-outs, no points in the cloud, no point text.
    window->disconnectAction->trigger();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return handOvers.count() >= 1; }));
    KelvraTest::drainEvents();
    for (Kelvra::PlaneView* view : {amplitudeView(), phaseView()}) {
        EXPECT_FALSE(view->getImageItem()->hasImage()) << view->getDataFormat()->name.toStdString();
        EXPECT_TRUE(view->getStatus()->text().isEmpty());
    }
    EXPECT_FALSE(cloudPictureShowsPoints(cloudView()));
    EXPECT_TRUE(window->statusMessage()->pointText().isEmpty());

    // Picking a camera again streams it, as at start-up.
    KelvraTest::onModal(
        [](QWidget* w) { QTest::mouseClick(qobject_cast<Kelvra::CameraPickerDialog*>(w)->okButton, Qt::LeftButton); });
    // The picker is accepted on its current row, and the camera connects and streams as at
    // start-up.
    window->selectCameraAction->trigger();
    ASSERT_TRUE(window->getStreamHub()->getDepthCamera());
    EXPECT_TRUE(window->getStreamHub()->isRunning());
    EXPECT_TRUE(KelvraTest::waitFor([&] { return amplitudeView()->getImageItem()->hasImage(); }));
}

TEST_F(MainWindowTest, AfterADisconnectTheChartIsBlankAndADockShownAgainStaysBlank)
{
    session()->start();
    Kelvra::LineChartDock* chart = window->getChartDock();
    // The label text "mead=" is matched as the chart writes it, which shows the chart has data.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return chart->label->text().contains("mead="); }));
    ASSERT_FALSE(chart->curve->yData().empty());
    window->disconnectAction->trigger();
    // Waits until the disconnect has cleared the amplitude view, then drains so the chart's own
    // clearing lands too.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !amplitudeView()->getImageItem()->hasImage(); }));
    KelvraTest::drainEvents();
    EXPECT_TRUE(chart->label->text().isEmpty());
    EXPECT_TRUE(chart->curve->yData().empty());
    // The horizontal line and both limit lines are hidden along with the blank chart.
    for (const Plot::InfiniteLine* line : {chart->hLine, chart->lowerLine, chart->upperLine})
        EXPECT_FALSE(line->isVisible());

    // Hidden and shown again, the docks still show nothing.
    for (QDockWidget* dock :
         {static_cast<QDockWidget*>(window->getPhaseDock()), static_cast<QDockWidget*>(window->getAmplitudeDock())}) {
        // Hiding and showing each dock must not bring back a picture of the last frame.
        dock->hide();
        KelvraTest::drainEvents();
        dock->show();
        KelvraTest::drainEvents();
    }
    EXPECT_FALSE(phaseView()->getImageItem()->hasImage());
    EXPECT_FALSE(amplitudeView()->getImageItem()->hasImage());

    // The next camera's frames are charted again.
    pickCamera(*window, 0);
    // The next camera's frames fill the chart again and show its line.
    EXPECT_TRUE(KelvraTest::waitFor([&] { return chart->label->text().contains("mead="); }));
    EXPECT_TRUE(chart->hLine->isVisible());
}

TEST_F(MainWindowTest, ALostCameraLeavesNoPictureOfTheLastFrame)
{
    // Manual delivery lets the test show sets until the cloud holds points, so their absence after
    // the unplug proves a clearing.
    cameraSystem.simulation().setManualDelivery(camera, true);
    session()->start();
    ASSERT_TRUE(showSetsUntil(cameraSystem, camera, *window->getDataEngine(), [&] {
        return amplitudeView()->getUpdateCount() >= 3 && phaseView()->getUpdateCount() >= 3
            && cloudPictureShowsPoints(cloudView());
    }));
    cameraSystem.simulation().unplug(camera);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !window->getStreamHub()->getDepthCamera(); }));
    KelvraTest::drainEvents();
    EXPECT_FALSE(amplitudeView()->getImageItem()->hasImage());
    EXPECT_FALSE(phaseView()->getImageItem()->hasImage());
    EXPECT_FALSE(cloudPictureShowsPoints(cloudView()));
}

TEST_F(MainWindowTest, TheChainEditorsShowEachOthersFilters)
{
    Kelvra::PointCloudEffectSettingView* page = window->getSettingsDock()->effectPage();
    Kelvra::PipelineDiagramDock* diagram = window->getDiagramDock();
    // Collects the diagram items that are filter blocks, in diagram order.
    const auto filterNodes = [&] {
        std::vector<const Kelvra::FilterBlock*> nodes;
        for (const auto& item : diagram->getItems())
            if (auto* node = dynamic_cast<const Kelvra::FilterBlock*>(item.get()))
                nodes.push_back(node);
        return nodes;
    };
    // Added on the page: the diagram shows it after the processed raw frame.
    page->modeList->setCurrentIndex(1);
    ASSERT_EQ(page->rows().size(), 1u);
    auto nodes = filterNodes();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->filterIndex, page->rows()[0].second);
    // The third diagram item is the new filter, placed just after the processed raw frame. The
    // items view count stays 10 as filters come and go.
    EXPECT_EQ(diagram->getItems()[2].get(), nodes[0]);
    EXPECT_EQ(diagram->getItemsView().size(), 10);

    // Added in the diagram, before the page's filter and after the depth
    // stage: the page shows the first (frame type 1), not the second.
    KelvraTest::ModalWatch noBoxes([](QWidget* w) { ADD_FAILURE() << w->windowTitle().toStdString(); });
    // No box may appear while filters are added in the diagram. One of the page's offered filters
    // goes before the page's filter for frame type 1, and a type 2 filter goes after the fifth
    // item.
    diagram->addFilterBefore(const_cast<Kelvra::FilterBlock*>(nodes[0]), page->filters.front().c_str(), 1);
    diagram->addFilterAfter(diagram->getItems()[4].get(), diagram->getFiltersFor(2).front(), 2);
    ASSERT_EQ(filterNodes().size(), 3u);
    // The page lists only frame type 1's filters, now two. The type 2 filter shows only in the
    // diagram.
    ASSERT_EQ(page->rows().size(), 2u);
    const auto chain = camera->getFilterChain(1);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(page->rows()[1].second, chain[0].index);

    // Removed on the page: gone from the diagram, the other two stay in chain order.
    auto* box = qobject_cast<QCheckBox*>(page->rows()[0].first->itemAt(0)->widget());
    // The row's first widget is its check box. Clicking it removes that filter, leaving the type 1
    // chain's first filter and the type 2 filter in the diagram.
    ASSERT_TRUE(box);
    box->click();
    nodes = filterNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->filterIndex, chain[0].index);
    EXPECT_EQ(*nodes[1]->outputType, 2);
    // Removed in the diagram: gone from the page.
    ASSERT_TRUE(diagram->removeFilter(const_cast<Kelvra::FilterBlock*>(nodes[0])));
    EXPECT_TRUE(page->rows().empty());
    EXPECT_EQ(camera->getFilterChain(1).size(), 0u);
    EXPECT_EQ(diagram->getItemsView().size(), 10);
}

TEST_F(MainWindowTest, QuitWorksFromAFilterDialogAndClosingTheWindowEndsTheProgram)
{
    session()->start();
    // Opened from the filters page, without a parent.
    Kelvra::PointCloudEffectSettingView* page = window->getSettingsDock()->effectPage();
    page->modeList->setCurrentIndex(1);
    ASSERT_EQ(page->rows().size(), 1u);
    // The row's third widget is a button that opens the filter's settings dialog as a top-level
    // window.
    qobject_cast<QPushButton*>(page->rows()[0].first->itemAt(2)->widget())->click();
    QPointer<Kelvra::FilterSettingsDialog> dialog;
    // The dialog has no parent to search from, so it is found among the top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<Kelvra::FilterSettingsDialog*>(w); d && d->isVisible())
            dialog = d;
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->parentWidget());
    EXPECT_EQ(window->quitAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // The dialog must be exposed and active so the key press below reaches it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QSignalSpy closed(window.get(), &MainWindow::closed);
    // Ctrl+Q pressed in the parentless dialog still reaches the window's quit. The window emits
    // closed once, hides, and stops the stream.
    QTest::keyClick(dialog, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(closed.count(), 1); // main() quits on it
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->getStreamHub()->isRunning());
    delete dialog; // the program would have ended with it
}
