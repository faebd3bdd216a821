// How the main window takes the screen, offscreen: the docks laid out for
// 1280x800 and 1920x1080, the frame fitted, the log's column, the docks out
// of sight, pictures fitted and kept over a resize, the read-out and the
// dialogs at a size that shows them.

#include "tests/host/app/MainWindowFixture.h"

#include "host/app/WindowLayout.h"
#include "Kelvra/dialogs/FilterSettingsDialog.h"
#include "Kelvra/docks/AmplitudeViewDock.h"
#include "Kelvra/docks/CloudViewDock.h"
#include "Kelvra/docks/CombinedViewDock.h"
#include "Kelvra/docks/PhaseViewDock.h"
#include "platform/base/DataFormat.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <opencv2/core.hpp>

using WindowLayoutTest = MainWindowFixture;

TEST_F(WindowLayoutTest, LayoutShowsAmplitudePhaseAndCloudAt1280x800)
{
    QCoreApplication::processEvents(); // the frame's one fit to the small offscreen screen
    window->getWindowLayout()->layOutFor(QRect(0, 0, 1280, 800));
    QCoreApplication::processEvents();
    const QRect area = window->rect();
    QList<QRect> shown;
    for (QDockWidget* dock :
         {static_cast<QDockWidget*>(window->getAmplitudeDock()), static_cast<QDockWidget*>(window->getPhaseDock()),
          static_cast<QDockWidget*>(window->getCloudDock())}) {
        ASSERT_TRUE(MainWindow::isDockShowing(dock)) << dock->windowTitle().toStdString();
        const QRect r = dock->geometry();
        EXPECT_TRUE(area.contains(r)) << dock->windowTitle().toStdString();
        EXPECT_GE(r.width(), dock->minimumWidth());
        EXPECT_GE(r.height(), dock->minimumHeight());
        for (const QRect& other : shown)
            EXPECT_FALSE(r.intersects(other));
        shown << r;
    }
    // The amplitude over the phase, the cloud beside them.
    EXPECT_LT(window->getAmplitudeDock()->y(), window->getPhaseDock()->y());
    EXPECT_GT(window->getCloudDock()->x(), window->getAmplitudeDock()->x());
    // The other docks wait as tabs behind the cloud (the chart's 800×600
    // minimum included, the window within 1280×800); every dock's title can
    // be read, on its title bar or its tab. The log floats: no column of its
    // own fits beside them.
    EXPECT_LE(window->height(), 800);
    EXPECT_LE(window->width(), 1280);
    for (QDockWidget* dock : window->getDocks().mid(3, 6))
        EXPECT_FALSE(MainWindow::isDockShowing(dock)) << dock->windowTitle().toStdString();
    EXPECT_EQ(visibleTabs(),
              QStringList({"Tavik", "All In One", "RGB", "Settings", "Data Flow Diagram", "PolygonalChart",
                           "ExtensionCommand"}));
    EXPECT_TRUE(window->getLogDock()->isFloating());
    EXPECT_TRUE(MainWindow::isDockShowing(window->getLogDock()));
}

TEST_F(WindowLayoutTest, TheWholeFrameFitsTheAvailableArea)
{
    const QMargins title(1, 20, 1, 1);
    // Too small for the preferred size: the frame takes the whole area.
    EXPECT_EQ(WindowLayout::fittedFrame(QRect(0, 0, 1280, 800), title), QRect(0, 0, 1280, 800));
    // Room enough: the preferred size with the frame around it, centred,
    // also on a screen that does not start at 0, 0 (a panel above it).
    EXPECT_EQ(WindowLayout::fittedFrame(QRect(0, 30, 1920, 1050), title), QRect(159, 44, 1602, 1021));
    EXPECT_EQ(WindowLayout::fittedFrame(QRect(1920, 0, 1920, 1080), QMargins()), QRect(2080, 40, 1600, 1000));
    // One dimension short.
    EXPECT_EQ(WindowLayout::fittedFrame(QRect(0, 0, 1920, 1000), title), QRect(159, 0, 1602, 1000));

    // Laid out for 1280 × 800 the docks' minimum sizes, as arranged, leave
    // room for a title bar: tabbed docks take the place of the largest.
    QCoreApplication::processEvents(); // the frame's one fit to the small offscreen screen
    window->getWindowLayout()->layOutFor(QRect(0, 0, 1280, 800));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(1280, 800));
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(least.width(), 1280);
    EXPECT_LE(least.height(), 800 - 40);
}

TEST_F(WindowLayoutTest, TheLogStandsInAColumnOfItsOwnOrFloats)
{
    // A wide screen: a column at the right edge, beside the tabbed docks.
    QCoreApplication::processEvents(); // the frame's one fit to the small offscreen screen
    window->getWindowLayout()->layOutFor(QRect(0, 0, 1920, 1080));
    QCoreApplication::processEvents();
    QDockWidget* log = window->getLogDock();
    QDockWidget* cloud = window->getCloudDock();
    EXPECT_FALSE(log->isFloating());
    EXPECT_EQ(window->dockWidgetArea(log), Qt::RightDockWidgetArea);
    EXPECT_TRUE(window->tabifiedDockWidgets(log).isEmpty());
    ASSERT_TRUE(MainWindow::isDockShowing(log));
    EXPECT_GE(log->x(), cloud->x() + cloud->width());
    EXPECT_EQ(log->width(), log->maximumWidth());
    EXPECT_GE(log->x() + log->width(), window->width() - 10);
    // The views' column and the tabbed docks take the rest, each at least its minimum.
    for (QDockWidget* dock : window->getDocks())
        EXPECT_GE(dock->width(), dock->minimumWidth()) << dock->windowTitle().toStdString();
    EXPECT_TRUE(window->getWindowLayout()->fitsLogColumn(1920));
    // Elsewhere (a tab, or beside another dock) its fixed width would leave an
    // empty band: a drag of its title never docks it (Qt drags no docked dock
    // that is not movable, and docks no such floating one), the float button
    // takes it out and back.
    EXPECT_FALSE(log->features() & QDockWidget::DockWidgetMovable);
    EXPECT_TRUE(log->features() & QDockWidget::DockWidgetFloatable);

    // A narrow one: no column fits beside the chart's minimum width; the log floats.
    EXPECT_FALSE(window->getWindowLayout()->fitsLogColumn(1280));
    window->getWindowLayout()->layOutFor(QRect(0, 0, 1280, 800));
    QCoreApplication::processEvents();
    EXPECT_TRUE(log->isFloating());
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->width(), log->maximumWidth());
    EXPECT_TRUE(window->geometry().contains(log->geometry())) << "over the window";

    // No column to go back to: neither a float button nor a double click.
    EXPECT_FALSE(log->features() & (QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable));
    EXPECT_TRUE(log->features() & QDockWidget::DockWidgetClosable);
    // A smaller window keeps it over itself.
    window->resize(1100, 712);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->geometry().contains(log->geometry()));
    // In its column again, it floats by its button again.
    window->getWindowLayout()->layOutFor(QRect(0, 0, 1920, 1080));
    EXPECT_FALSE(log->isFloating());
    EXPECT_TRUE(log->features() & QDockWidget::DockWidgetFloatable);
}

TEST_F(WindowLayoutTest, SizeStaysWithinTheScreen)
{
    MainWindow fresh(&cameraSystem, nullptr);
    const QSize available = fresh.screen()->availableGeometry().size();
    EXPECT_LE(fresh.width(), available.width());
    EXPECT_LE(fresh.height(), available.height());
    EXPECT_EQ(fresh.size(), WindowLayout::PREFERRED_SIZE.boundedTo(available));
}

TEST_F(WindowLayoutTest, DocksOutOfSightDrawNothing)
{
    session()->start();
    ASSERT_TRUE(bothViewsDrew(5));
    ASSERT_TRUE(KelvraTest::waitFor([&] { return cloudView()->renderCount() >= 5; }));
    // The combined dock is a tab behind the cloud: its three views are stopped.
    Kelvra::CombinedViewDock* combined = window->getCombinedDock();
    EXPECT_EQ(combined->viewerPhase->viewAs<Kelvra::PlaneView>()->getUpdateCount(), 0);
    EXPECT_EQ(combined->viewerAmplitude->viewAs<Kelvra::PlaneView>()->getUpdateCount(), 0);
    EXPECT_EQ(combined->viewerPointCloud->viewAs<PointCloudView>()->renderCount(), 0);
    EXPECT_FALSE(combined->viewerPointCloud->viewAs<PointCloudView>()->isShown());

    // Hidden through the View menu: the amplitude view stops, and starts again.
    QAction* toggle = window->getAmplitudeDock()->toggleViewAction();
    toggle->trigger();
    EXPECT_FALSE(window->getAmplitudeDock()->isVisible());
    const int64_t drawn = amplitudeView()->getUpdateCount();
    const auto published = window->getDataEngine()->frameStats().published;
    ASSERT_TRUE(KelvraTest::waitFor([&] { return window->getDataEngine()->frameStats().published >= published + 3; }));
    EXPECT_EQ(amplitudeView()->getUpdateCount(), drawn);
    toggle->trigger();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return amplitudeView()->getUpdateCount() >= 2; }));
}

TEST_F(WindowLayoutTest, ADockClosedBeforeTheWindowShowsDrawsNothing)
{
    // Qt sends such a dock no visibility news; the window stops its views.
    window.reset();
    window = std::make_unique<MainWindow>(&cameraSystem, camera);
    window->getPhaseDock()->close();
    window->show();
    session()->start();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return amplitudeView()->getUpdateCount() >= 5; }));
    EXPECT_EQ(phaseView()->getUpdateCount(), 0);
}

TEST_F(WindowLayoutTest, AtTheEndOfARecordingAResizeKeepsThePictures)
{
    ASSERT_TRUE(playsFramesOf(4, 64, 48));
    const auto source = window->getStreamHub()->getCurrentSource();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !source->isRunning(); })); // the end
    HostDataEngine* engine = window->getDataEngine();
    const QString names[] = {DataChannels::AMPLITUDE, DataChannels::PHASE};
    Kelvra::PlaneView* views[] = {amplitudeView(), phaseView()};
    auto showsTheLastFrame = [&](int k) {
        const cv::Mat& shown = views[k]->getImageItem()->image();
        const cv::Mat frame = engine->data()[names[k]];
        return shown.size == frame.size && cv::countNonZero(shown != frame) == 0 && cv::countNonZero(frame) > 0;
    };
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(KelvraTest::waitFor([&] { return showsTheLastFrame(k); })) << k;
        views[k]->getViewBox()->setRange(QRectF(5, 5, 10, 10)); // zoomed in: a reset shows the whole frame
    }

    // Larger: the window may stand at its least size already.
    const QSize viewSize = views[0]->size();
    window->resize(window->width() + 200, window->height() + 120);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return views[0]->size() != viewSize; }));
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(KelvraTest::waitFor([&] { return views[k]->getViewBox()->viewRect().width() >= 63; })) << k;
        EXPECT_TRUE(showsTheLastFrame(k)) << k;
        // Levelled on the frame, not left at the format's whole range.
        const double upper = views[k]->getDataFormat()->levels[1];
        EXPECT_NE(views[k]->getLevels(), (Kelvra::PlaneView::Levels{{0.0, upper}})) << k;
    }
}

TEST_F(WindowLayoutTest, ARecordingOfOneSetIsFittedAndLevelled)
{
    Tavik::StreamGenerator::Spec spec;
    spec.sets = 1;
    spec.width = 320;
    spec.height = 240;
    const QString path = recordings.filePath(QStringLiteral("one.tvks"));
    ASSERT_TRUE(Tavik::StreamGenerator::write(path.toStdString(), spec));
    ASSERT_TRUE(open(path));
    ASSERT_TRUE(KelvraTest::waitFor([&] { return bar()->positionText() == "1 / 1"; }));
    KelvraTest::drainEvents();
    for (Kelvra::PlaneView* view : {amplitudeView(), phaseView()}) {
        SCOPED_TRACE(view->getDataFormat()->name.toStdString());
        // A dock may be out of sight a moment while the new window settles:
        // shown again, its view shows the set, which no other follows.
        ASSERT_TRUE(KelvraTest::waitFor([&] { return view->getImageItem()->hasImage(); }));
        EXPECT_EQ(view->getImageItem()->image().rows, spec.width);
        // The whole picture in view, not its 80 x 60 corner.
        const QRectF seen = view->getViewBox()->viewRect();
        EXPECT_GE(seen.width(), spec.width - 1);
        EXPECT_GE(seen.height(), spec.height - 1);
        // Levels taken from the picture, not the format's.
        const auto levels = view->getLevels();
        const DataFormat* format = view->getDataFormat();
        EXPECT_FALSE(levels[0] == format->levels[0] && levels[1] == format->levels[1]);
        double lowest = 0, highest = 0;
        cv::minMaxLoc(view->getImageItem()->image(), &lowest, &highest);
        EXPECT_LE(levels[1], highest);
    }
}

TEST_F(WindowLayoutTest, AReadOutNeverWidensTheWindowNorResetsTheZoom)
{
    window->resize(1100, 700);
    session()->start();
    ASSERT_TRUE(bothViewsDrew(4)); // past the view reset of frame 3
    Kelvra::PlaneView* view = amplitudeView();
    view->getViewBox()->setRange(QRectF(10, 10, 60, 45));
    QCoreApplication::processEvents();
    const int width = window->width();
    const int viewWidth = view->width();
    ASSERT_LE(width, 1100);

    view->getMousePosition(view->getImageItem()->mapToScene(QPointF(300.5, 200.5)));
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !view->getStatus()->text().isEmpty(); }));
    const auto drawn = view->getUpdateCount();
    ASSERT_TRUE(KelvraTest::waitFor([&] { return view->getUpdateCount() >= drawn + 2; })); // laid out again
    EXPECT_EQ(window->width(), width);
    EXPECT_EQ(view->width(), viewWidth);
    // Still zoomed in: no resize reset it to the whole 320 × 240 image.
    EXPECT_LT(view->getViewBox()->viewRect().width(), 100);
}

TEST_F(WindowLayoutTest, TheReadOutCanBeReadInFullAtEveryWindowSize)
{
    session()->start();
    ASSERT_TRUE(bothViewsDrew(2));
    Kelvra::PlaneView* view = amplitudeView();
    QLabel* status = view->getStatus();
    view->getMousePosition(view->getImageItem()->mapToScene(QPointF(300.5, 200.5)));
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !status->text().isEmpty(); }));
    for (const QRect& screen : {QRect(0, 0, 1280, 800), QRect(0, 0, 1100, 800), QRect(0, 0, 1920, 1080)}) {
        window->getWindowLayout()->layOutFor(screen);
        QCoreApplication::processEvents();
        const QString text = status->text();
        const QRect room = status->contentsRect();
        const QRect needed = status->fontMetrics().boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, text);
        EXPECT_TRUE(room.contains(needed))
            << screen.width() << ": " << text.toStdString() << " needs " << needed.width() << "x" << needed.height()
            << ", has " << room.width() << "x" << room.height();
    }
}

TEST_F(WindowLayoutTest, DialogsOpenAtASizeThatShowsTheirRowsAndTitle)
{
    // The picker: as wide as its longest row, no row cut.
    int longest = 0, listWidth = 0;
    KelvraTest::onModal([&](QWidget* w) {
        auto* picker = qobject_cast<Kelvra::CameraPickerDialog*>(w);
        ASSERT_TRUE(picker);
        longest = picker->listview->sizeHintForColumn(0);
        listWidth = picker->listview->viewport()->width();
        picker->reject();
    });
    window->selectCameraAction->trigger();
    EXPECT_GT(longest, 0);
    EXPECT_GE(listWidth, longest);

    // The filter settings dialog: its title and every row.
    const Tavik::FilterPtr filter = cameraSystem.createFilter("Tavik::TemporalMedianFilter", 1);
    ASSERT_TRUE(filter);
    Kelvra::FilterSettingsDialog::showDialog(filter);
    Kelvra::FilterSettingsDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<Kelvra::FilterSettingsDialog*>(w); d && d->isVisible())
            dialog = d;
    ASSERT_TRUE(dialog);
    const int title = dialog->fontMetrics().horizontalAdvance(dialog->windowTitle());
    EXPECT_GE(dialog->width(), title + 100);
    EXPECT_GE(dialog->height(), dialog->layout()->totalSizeHint().height());
    EXPECT_GE(dialog->width(), dialog->layout()->totalSizeHint().width());
    QPointer<Kelvra::FilterSettingsDialog> closed = dialog;
    dialog->close(); // deletes itself
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closed);
}
