// The point-cloud view: draws the engine's newest cloud only while shown,
// turns with a drag, zooms with the wheel, resets, colours by depth or
// intensity, and follows the view hub's cone switch.

#include "host/engine/PointCloudView.h"

#include "platform/base/ViewCommunicator.h"
#include "host/engine/HostDataEngine.h"
#include "tests/host/engine/HostTestFrames.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace HostTest;

namespace {

class PointCloudViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As the view's container does.
        QObject::connect(&engine, &DataEngine::frameUpdated, &view, &DataView::displayData);
        // DrawsEachNewSetOnlyWhileShown expects picture() at exactly this 320 by 240 size.
        view.resize(320, 240);
        // Every test starts with set 1 already drawn through the connection above, so
        // drawnFrameId() is 1 and renderCount() has a baseline before the test acts.
        deliver(1);
    }

    void deliver(int64_t id)
    {
        // The 32 and 24 match the makeFrame call in
        // HiddenItLeavesCloudsUnconvertedAndShownDrawsThemAnyway, so the reference render there
        // sees the same cloud.
        const auto set = makeSet(id, 32, 24);
        // Each frame type is fed to the engine as its own callback, with index t choosing both the
        // frame taken from the set and its type.
        for (int t = 0; t < Tavik::FRAME_TYPE_COUNT; ++t)
            engine.frameCallback(nullptr, set[t], t);
        // The newest set is awaited by id instead of being assumed after the callbacks; an ASSERT
        // failing here ends only this helper, so the calling test goes on and reports later
        // mismatches too.
        ASSERT_TRUE(KelvraTest::waitFor([&] { return engine.newestFrameSet() && engine.newestFrameSet()->id == id; }));
    }

    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // sendEvent delivers synchronously, so the view has reacted to each event by the time this
        // returns.
        QMouseEvent event(type, pos, button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    }

    void drag(QPoint from, QPoint to)
    {
        // The move reports NoButton as its cause but LeftButton as held, as Qt does for drags; the
        // later plain move in DragOrbitsWheelZoomsAndResetRestores shows that the view turns only
        // while the button is held.
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    void wheel(int angle)
    {
        // Only the vertical angle delta is set; 120 is one wheel notch in Qt, so wheel(240) is two
        // notches and wheel(-120) is one notch back.
        QWheelEvent event(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &event);
    }

    QAction* menuAction(const QString& text) const
    {
        // Actions are matched by their exact text; a missing one yields nullptr, which callers
        // ASSERT against.
        for (QAction* a : view.getMenu()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // The engine is declared first, so it is built before the view that takes its address and
    // destroyed after it.
    HostDataEngine engine{nullptr};
    PointCloudView view{&engine};
};

} // namespace

TEST_F(PointCloudViewTest, DrawsEachNewSetOnlyWhileShown)
{
    EXPECT_EQ(view.drawnFrameId(), 1);
    EXPECT_EQ(view.picture().size(), QSize(320, 240));
    // Baseline taken after SetUp's first draw; every later count is checked relative to it.
    const int64_t renders = view.renderCount();

    view.ShowView(false);
    deliver(2);
    drag(QPoint(10, 10), QPoint(60, 10));
    wheel(120);
    // The cone toggle reaches the view queued, so processEvents lets it arrive while the view is
    // hidden; even that must not render.
    emit DataView::communicator()->displayConeToggle(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.renderCount(), renders); // hidden: nothing drawn at all
    EXPECT_EQ(view.drawnFrameId(), 1);

    view.ShowView(true); // catches up at once
    EXPECT_EQ(view.drawnFrameId(), 2);
    EXPECT_EQ(view.renderCount(), renders + 1);
    view.displayData(); // the same set again: not drawn twice
    EXPECT_EQ(view.renderCount(), renders + 1);
}

TEST_F(PointCloudViewTest, HiddenItLeavesCloudsUnconvertedAndShownDrawsThemAnyway)
{
    view.ShowView(false);
    deliver(2);
    ASSERT_TRUE(engine.newestFrameSet()->cloud); // not converted while hidden
    EXPECT_TRUE(engine.newestFrameSet()->points.empty());
    view.ShowView(true);
    EXPECT_EQ(view.drawnFrameId(), 2);
    PointCloudRenderer reference; // the same cloud, drawn from converted points
    // The view's picture must equal a fresh renderer drawing the converted points of frame 2 at
    // width 32 and the view's size, so the unconverted cloud was converted for this draw.
    EXPECT_EQ(view.picture(),
              reference.render(makeFrame(Tavik::FRAME_XYZI_POINT_CLOUD_FRAME, 2, 32, 24)->points, 32, view.size()));
    deliver(3);
    EXPECT_FALSE(engine.newestFrameSet()->cloud); // shown: converted again
    EXPECT_EQ(view.drawnFrameId(), 3);
}

TEST_F(PointCloudViewTest, ShowsItsPictureAndBlackWhereThereIsNone)
{
    // The grab holds device pixels; the picture is drawn at the view's logical size.
    const QImage shown = view.grab().toImage();
    const QImage& picture = view.picture();
    ASSERT_EQ(shown.size() / shown.devicePixelRatio(), picture.size());
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ASSERT_EQ(KelvraTest::grabbedColor(shown, {x, y}), picture.pixelColor(x, y)) << x << "," << y;

    PointCloudView empty(&engine);
    empty.resize(160, 120); // its least size
    // This second view is not connected to frameUpdated and has drawn nothing; converting to RGB32
    // makes pixel() comparable with an opaque qRgb black.
    const QImage blank = empty.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(blank.size() / blank.devicePixelRatio(), QSize(160, 120));
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            ASSERT_EQ(blank.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y;
}

TEST_F(PointCloudViewTest, ConeStartsShownAndFollowsTheViewHub)
{
    EXPECT_TRUE(view.isConeShown());
    const int64_t renders = view.renderCount();
    emit DataView::communicator()->displayConeToggle(false);
    EXPECT_TRUE(view.isConeShown()); // queued: it arrives through the event loop
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !view.isConeShown(); }));
    // The toggle causes exactly one redraw.
    EXPECT_EQ(view.renderCount(), renders + 1);
    emit DataView::communicator()->displayConeToggle(true);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return view.isConeShown(); }));
}

TEST_F(PointCloudViewTest, DragOrbitsWheelZoomsAndResetRestores)
{
    // copy() detaches the pixels, so before still holds the first picture after later renders.
    const QImage before = view.picture().copy();
    const float yaw = view.renderer().yaw(), pitch = view.renderer().pitch();
    const int64_t renders = view.renderCount();

    // A drag of +50 px across and -20 px down: yaw falls by 50 steps of DEGREES_PER_PIXEL, and
    // pitch, which follows the vertical delta of -20, falls by 20 steps.
    drag(QPoint(100, 100), QPoint(150, 80));
    EXPECT_FLOAT_EQ(view.renderer().yaw(), yaw - 50 * PointCloudView::DEGREES_PER_PIXEL);
    EXPECT_FLOAT_EQ(view.renderer().pitch(), pitch - 20 * PointCloudView::DEGREES_PER_PIXEL);
    // The drag has a single move and yields a single render.
    EXPECT_EQ(view.renderCount(), renders + 1);
    EXPECT_NE(view.picture(), before);

    // A move without the button held turns nothing.
    mouse(QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_FLOAT_EQ(view.renderer().yaw(), yaw - 50 * PointCloudView::DEGREES_PER_PIXEL);

    wheel(240);
    // Starting from 1, zoom is multiplied by ZOOM_PER_NOTCH for each notch: two notches give its
    // square, and one notch back leaves a single factor.
    EXPECT_NEAR(view.renderer().zoom(), PointCloudView::ZOOM_PER_NOTCH * PointCloudView::ZOOM_PER_NOTCH, 1e-5);
    wheel(-120);
    EXPECT_NEAR(view.renderer().zoom(), PointCloudView::ZOOM_PER_NOTCH, 1e-5);

    QAction* reset = menuAction("Reset View");
    ASSERT_TRUE(reset);
    reset->trigger();
    EXPECT_FLOAT_EQ(view.renderer().yaw(), PointCloudRenderer::DEFAULT_YAW);
    EXPECT_FLOAT_EQ(view.renderer().pitch(), PointCloudRenderer::DEFAULT_PITCH);
    EXPECT_FLOAT_EQ(view.renderer().zoom(), 1.f);
    // Reset brings yaw, pitch and zoom back to their defaults, and the redrawn picture matches the
    // first pixel for pixel.
    EXPECT_EQ(view.picture(), before);
}

TEST_F(PointCloudViewTest, MenuPicksTheColouring)
{
    QAction* byDepth = menuAction("Color by Depth");
    QAction* byIntensity = menuAction("Color by Intensity");
    ASSERT_TRUE(byDepth && byIntensity);
    EXPECT_TRUE(byDepth->isChecked());
    // The two colour actions behave as an exclusive pair: triggering one unchecks the other.
    byIntensity->trigger();
    EXPECT_EQ(view.renderer().colorMode(), PointCloudRenderer::ColorMode::Intensity);
    EXPECT_FALSE(byDepth->isChecked());
    // Setting the mode in code also updates the menu's check marks.
    view.setColorMode(PointCloudRenderer::ColorMode::Depth);
    EXPECT_TRUE(byDepth->isChecked());
    EXPECT_FALSE(byIntensity->isChecked());
}
