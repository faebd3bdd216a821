// The image view per frame: schedule of levels and resets, flips, the
// lens-clarity figure, missing images; the pixel read-out, click points and
// the visible range.

#include "tests/Kelvra/views/PlaneViewRig.h"

#include "platform/base/StatusMessageBar.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <limits>

using Kelvra::PlaneView;
using PlaneViewTest::Host;
using PlaneViewTest::RecordingView;
using PlaneViewTest::sameImage;
using Call = RecordingView::Call;

namespace {

// Builds an image set with the three entries the views read, keyed by the same names the
// DataFormats below use.
DataEngine::Images frameOf(const cv::Mat& amplitude, const cv::Mat& phase, const cv::Mat& depth)
{
    return {{"amplitude", amplitude}, {"phase", phase}, {"depth", depth}};
}

// Every pixel of each image holds one value, so any pixel or any autoLevels result can be
// predicted from the arguments alone.
DataEngine::Images uniformFrame(int w, int h, double amplitude, double phase, double depth)
{
    return frameOf(PlaneViewTest::constant(w, h, amplitude), PlaneViewTest::constant(w, h, phase),
                   PlaneViewTest::constant(w, h, depth));
}

// Clears the recording first so the result holds only the calls made during these frames; each
// displayData is one frame, and the list is returned by value so a later run cannot change it.
std::vector<Call> run(RecordingView& view, int frames)
{
    view.calls.clear();
    for (int i = 0; i < frames; ++i)
        view.displayData();
    return view.calls;
}

// An amplitude view with the read-out and lens focusing on, counting from frame 1.
std::unique_ptr<RecordingView> lensView(Host& host, DataFormat* amplitude)
{
    // The second argument turns the read-out on. streamStarted comes after lensFocusingChanged, so
    // the frame count that decides the lens frames starts from it.
    auto view = host.view(amplitude, true);
    view->lensFocusingChanged(true);
    view->streamStarted();
    return view;
}

// A view with the read-out on screen, so that scene and image coordinates are
// related as in use.
class PlaneViewPointer : public ::testing::Test {
protected:
    // The view is shown and exposed before any position is mapped, so image-to-scene mapping uses
    // the real layout instead of an unsized widget.
    void SetUp() override
    {
        view.resize(400, 330);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Moves the pointer to an image position.
    void pointAt(double x, double y) { view.getMousePosition(view.getImageItem()->mapToScene(QPointF(x, y))); }

    // Member order matters: host is built first and destroyed last, and amplitude outlives the
    // view that holds its address; view is only a reference into owned.
    Host host;
    DataFormat amplitude{"amplitude"};
    std::unique_ptr<RecordingView> owned = host.view(&amplitude, true);
    RecordingView& view = *owned;
};

} // namespace

// --- schedule ---------------------------------------------------------------------------

TEST(PlaneViewSchedule, AmplitudeLevelsThenResetsOnFrameThreeOnly)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // Published once, the same frame is redrawn on every displayData, so the only recorded calls
    // are the schedule's own. Each Call's number is the update count at the moment of the call.
    host.engine->publishFrame(uniformFrame(80, 60, 100, 200, 1));
    // With the stream started, the expected schedule over twelve frames is a levelling at frame 3,
    // the reset, and the reset's own levelling, all at frame 3, and nothing on any other frame.
    view->streamStarted();
    // The reset's own autoLevels follows it.
    EXPECT_EQ(run(*view, 12), (std::vector<Call>{{"autoLevels", 3}, {"resetView", 3}, {"autoLevels", 3}}));
}

TEST(PlaneViewSchedule, PhaseResetsOnFrameThreeAndLevelsOnFrameSeven)
{
    Host host;
    // A name other than "amplitude" follows the phase schedule. Both names are expected to show
    // the frame's "phase" entry, which is 200 everywhere here, not depth's 1 or amplitude's 100.
    for (const char* name : {"phase", "depth-ish"}) {
        DataFormat phase(name);
        // A fresh view on the same host each pass, so its frame count and recording start from
        // zero.
        auto view = host.view(&phase);
        host.engine->publishFrame(uniformFrame(80, 60, 100, 200, 1));
        EXPECT_EQ(run(*view, 12), (std::vector<Call>{{"resetView", 3}, {"autoLevels", 3}, {"autoLevels", 7}})) << name;
        EXPECT_TRUE(sameImage(view->getImageItem()->image(), host.engine->data()["phase"])) << name;
    }
}

TEST(PlaneViewSchedule, FrameThreeIsDrawnWithTheLevelsTheResetLeft)
{
    Host host;
    DataFormat amplitude("amplitude", {{0, 800}}, 1);
    auto view = host.view(&amplitude);
    host.engine->publishFrame(uniformFrame(80, 60, 300, 0, 1));
    // Levels set by hand survive frames 1 and 2, because the schedule does nothing before frame 3.
    view->updateImageLevels(10, 20);
    run(*view, 2);
    EXPECT_EQ(view->getImageItem()->getLevels(), (PlaneView::Levels{{10, 20}}));
    // Frame 3 resets and levels on the published constant 300 image, so minimum and maximum are
    // both 300. A reset done on a blank image would instead leave the format's 0 to 800.
    run(*view, 1);
    // The reset levels on the frame itself, not on a blank image (0 to 800).
    EXPECT_EQ(view->getImageItem()->getLevels(), (PlaneView::Levels{{300, 300}}));
    EXPECT_TRUE(sameImage(view->getImageItem()->image(), host.engine->data()["amplitude"]));
}

TEST(PlaneViewSchedule, HiddenViewDrawsNothingAndKeepsItsCount)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    host.engine->publishFrame(uniformFrame(80, 60, 100, 200, 1));
    run(*view, 1);
    // Hidden after one frame; the smaller 40 by 30 frame published next must not reach the item.
    view->ShowView(false);
    host.engine->publishFrame(uniformFrame(40, 30, 5, 5, 5));
    // A hidden view records no call, does not advance its count and keeps the 80-wide image it
    // drew.
    EXPECT_TRUE(run(*view, 10).empty());
    EXPECT_EQ(view->getUpdateCount(), 1);
    EXPECT_EQ(view->getImageItem()->width(), 80);
    // Shown again, it shows the frame that came while it was hidden: no
    // other may follow (paused, or the end of a recording).
    view->ShowView(true);
    // Showing the view sets the count back to 0, so the schedule starts again. It also draws the
    // frame that arrived while the view was hidden at once, without waiting for a displayData.
    EXPECT_EQ(view->getUpdateCount(), 0);
    EXPECT_TRUE(sameImage(view->getImageItem()->image(), host.engine->data()["amplitude"]));
}

// --- flips -------------------------------------------------------------------------------

TEST(PlaneViewFlips, FlippedCopyIsShownAndTheEnginesImageIsUntouched)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    const cv::Mat original = PlaneViewTest::image(4, 3, [](int x, int y) { return 10.0 * x + y; });
    // A deep copy, so each pass can check that flipping wrote into another buffer and left the
    // engine's matrix as published.
    const cv::Mat kept = original.clone();
    host.engine->publishFrame({{"amplitude", original}});

    struct Case {
        bool ud, lr;
        int (*fx)(int);
        int (*fy)(int);
    };
    // Each case maps a source index to the index where it must appear. image(4, 3, ...) has 4 rows
    // indexed by x and 3 columns indexed by y. vFlip reverses y (2 - y), hFlip reverses x (3 - x),
    // and both together reverse both.
    const Case cases[] = {
        {false, false, [](int x) { return x; }, [](int y) { return y; }},
        {true, false, [](int x) { return x; }, [](int y) { return 2 - y; }},
        {false, true, [](int x) { return 3 - x; }, [](int y) { return y; }},
        {true, true, [](int x) { return 3 - x; }, [](int y) { return 2 - y; }},
    };
    for (const Case& c : cases) {
        view->vFlipChanged(c.ud);
        view->hFlipChanged(c.lr);
        view->displayData();
        const cv::Mat& shown = view->getImageItem()->image();
        ASSERT_EQ(shown.rows, 4);
        ASSERT_EQ(shown.cols, 3);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(shown.at<float>(c.fx(x), c.fy(y)), original.at<float>(x, y))
                    << "ud " << c.ud << " lr " << c.lr << " at " << x << "," << y;
        // Checked after every case, including the unflipped one, so no pass may write into the
        // engine's image.
        EXPECT_TRUE(sameImage(original, kept));
    }
}

TEST(PlaneViewFlips, TheEnginesImageIsShownWithoutACopyAndAShownFlipStaysAsShown)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    const cv::Mat first = PlaneViewTest::image(4, 3, [](int x, int y) { return 10.0 * x + y; });
    host.engine->publishFrame({{"amplitude", first}});
    view->displayData();
    // Unflipped, the item holds the engine's matrix itself, with the same data pointer, not a
    // copy.
    EXPECT_EQ(view->getImageItem()->image().data, first.data); // the engine's own matrix

    view->hFlipChanged(true);
    view->displayData();
    // A Mat copy shares the data, so it sees any later write into the flipped buffer; expected is
    // a deep copy of what was shown.
    const cv::Mat flippedFirst = view->getImageItem()->image(); // held, as a caller may
    const cv::Mat expected = flippedFirst.clone();
    const cv::Mat second = PlaneViewTest::image(4, 3, [](int x, int y) { return 500.0 + x - y; });
    host.engine->publishFrame({{"amplitude", second}});
    view->displayData();
    // The second frame's flip must go to a buffer other than the one the held matrix points at, or
    // flippedFirst would now show the second frame.
    EXPECT_TRUE(sameImage(flippedFirst, expected)); // the next flip went elsewhere
    // With hFlip on and 4 rows, row 3 of the picture is row 0 of the frame (3 - 0 = 3).
    EXPECT_EQ(view->getImageItem()->image().at<float>(3, 0), second.at<float>(0, 0));
}

TEST(PlaneViewFlips, AFlipShowsAtOnceWithoutANewFrameAndAHiddenViewWaits)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    const cv::Mat frame = PlaneViewTest::image(4, 3, [](int x, int y) { return 10.0 * x + y; });
    host.engine->publishFrame({{"amplitude", frame}});
    view->displayData();
    // Count and levels are taken before the flips to show that a flip redraws the held frame
    // without counting a frame or levelling.
    const auto count = view->getUpdateCount();
    const auto levels = view->getLevels();

    // Paused, or at the end of a recording: no frame comes after the flip.
    view->vFlipChanged(true);
    cv::Mat expected;
    // flip code 1 mirrors around the vertical axis and reverses the column index, which in this
    // layout is y, matching vFlip.
    cv::flip(frame, expected, 1); // y reversed
    EXPECT_TRUE(sameImage(view->getImageItem()->image(), expected));
    view->hFlipChanged(true);
    // Code -1 reverses both axes, the result of vFlip and hFlip together.
    cv::flip(frame, expected, -1);
    EXPECT_TRUE(sameImage(view->getImageItem()->image(), expected));
    EXPECT_EQ(view->getUpdateCount(), count); // not a frame
    EXPECT_EQ(view->getImageItem()->getLevels(), levels);

    // A hidden view draws nothing; shown and reset, it has the flip.
    view->ShowView(false);
    // Hidden, a flip change does not redraw, so the item still holds the image flipped on both
    // axes.
    view->hFlipChanged(false);
    EXPECT_TRUE(sameImage(view->getImageItem()->image(), expected));
    // resetView redraws with the flips now set, only vFlip, hence flip code 1 again.
    view->resetView();
    cv::flip(frame, expected, 1);
    EXPECT_TRUE(sameImage(view->getImageItem()->image(), expected));
}

// --- missing images and errors ------------------------------------------------------------

TEST(PlaneViewMissing, AbsentOrEmptyEntryDrawsNothingButCounts)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = lensView(host, &amplitude);
    const cv::Mat marker = PlaneViewTest::constant(8, 8, 42);
    // A marker of another size placed on the item shows whether a later frame replaced it.
    view->getImageItem()->setImage(marker);
    view->vFlipChanged(true);

    // The frame has no amplitude entry at all; frames 1 and 2 must not throw.
    host.engine->publishFrame({{"phase", PlaneViewTest::constant(80, 60, 1)}});
    EXPECT_NO_THROW(run(*view, 2));
    // Absent: frame 3 reset the view to the blank image; nothing was drawn on it.
    EXPECT_NO_THROW(run(*view, 2)); // frames 3 and 4
    // After frame 3's reset the item holds a blank image 80 wide like the frame, not the 8-wide
    // marker, and its largest value is 0, so nothing was drawn on it.
    EXPECT_EQ(view->getImageItem()->width(), 80);
    double mx = 1;
    cv::minMaxLoc(view->getImageItem()->image(), nullptr, &mx);
    EXPECT_EQ(mx, 0.0);
    // Empty, the engine's word for nothing: no picture at all.
    host.engine->publishFrame({{"amplitude", cv::Mat()}});
    EXPECT_NO_THROW(run(*view, 2)); // frames 5 and 6, a lens frame
    EXPECT_EQ(view->getUpdateCount(), 6);
    EXPECT_FALSE(view->getImageItem()->hasImage());
    EXPECT_EQ(view->getLabel()->text(), PlaneViewTest::lensText("0"));
}

TEST(PlaneViewMissing, NothingToShowBlanksTheViewUntilAPictureWhichIsThenFitted)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude, true, QRectF(0, 0, 80, 60));
    host.engine->publishFrame(uniformFrame(80, 60, 100, 200, 1));
    run(*view, 1);
    ASSERT_TRUE(view->getImageItem()->hasImage());
    // The engine cleared its frames: the picture goes, and stays gone when
    // the view is reset or shown again.
    host.engine->publishFrame(frameOf(cv::Mat(), cv::Mat(), cv::Mat()), DataEngine::FrameSize{{0, 0}});
    run(*view, 1);
    EXPECT_FALSE(view->getImageItem()->hasImage());
    view->ShowView(false);
    view->ShowView(true);
    view->resetView();
    view->hFlipChanged(true);
    run(*view, 10); // past the schedule's frames 3 and 7
    EXPECT_FALSE(view->getImageItem()->hasImage());
    // The first picture after nothing is fitted and levelled on itself, of
    // the same size as before or not; the next of that size is only drawn.
    for (const int width : {80, 320}) {
        SCOPED_TRACE(width);
        host.engine->publishFrame(frameOf(cv::Mat(), cv::Mat(), cv::Mat()), DataEngine::FrameSize{{0, 0}});
        run(*view, 1);
        host.engine->publishFrame(uniformFrame(width, width * 3 / 4, 500, 200, 1));
        // The update count the first frame of the run will carry.
        const int64_t next = view->getUpdateCount() + 1;
        EXPECT_EQ(run(*view, 2), (std::vector<Call>{{"resetView", next}, {"autoLevels", next}}));
        EXPECT_EQ(view->getImageItem()->width(), width);
        // Levels come from the constant 500 amplitude, so both ends are 500.
        EXPECT_EQ(view->getLevels(), (PlaneView::Levels{{500, 500}}));
        // The view rectangle covers at least the whole picture width, allowing one pixel of slack,
        // so the picture was fitted.
        EXPECT_GE(view->getViewBox()->viewRect().width(), width - 1);
    }
    // Another size without nothing between: fitted too.
    host.engine->publishFrame(uniformFrame(40, 30, 7, 7, 7));
    const int64_t next = view->getUpdateCount() + 1;
    EXPECT_EQ(run(*view, 1), (std::vector<Call>{{"resetView", next}, {"autoLevels", next}}));
}

TEST(PlaneViewMissing, AnErrorInsideTheUpdateStaysInside)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    const int sizes[] = {2, 2, 2};
    // A three-dimensional 2x2x2 float array, which the flip and the item cannot handle as an
    // image.
    host.engine->publishFrame({{"amplitude", cv::Mat(3, sizes, CV_32F, cv::Scalar(1))}});
    view->hFlipChanged(true); // a flip of a three-dimensional array fails
    // The error stays inside displayData, and the frame is still counted.
    EXPECT_NO_THROW(view->displayData());
    EXPECT_EQ(view->getUpdateCount(), 1);
    view->hFlipChanged(false); // the item refuses it
    EXPECT_NO_THROW(view->displayData());
    // The refused image leaves the item with the 80-wide image it already had.
    EXPECT_EQ(view->getImageItem()->width(), 80);
}

// --- lens clarity -------------------------------------------------------------------------

TEST(PlaneViewLens, FigureOnEverySixthFrameFromTheVarianceOfTheLaplacian)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = lensView(host, &amplitude);
    std::vector<QString> texts;
    for (int frame = 1; frame <= 13; ++frame) {
        // Cells of 0 and `frame`: every Laplacian element is +-4 * frame.
        host.engine->publishFrame({{"amplitude", PlaneViewTest::checkerboard(8, 6, frame)}});
        view->displayData();
        texts.push_back(view->getLabel()->text());
    }
    for (int frame = 1; frame <= 13; ++frame) {
        // The figure is only recomputed on frames 6 and 12, each from the image of that frame.
        // Frames 1 to 5 show 0, frames 6 to 11 show 16 * 36 = 576, and frames 12 and 13 show 16 *
        // 144 = 2304.
        const int figure = frame >= 12 ? 16 * 144 : frame >= 6 ? 16 * 36 : 0;
        EXPECT_EQ(texts[frame - 1], PlaneViewTest::lensText(QString::number(figure))) << "frame " << frame;
    }
}

TEST(PlaneViewLens, IntegerAndFlippedImagesAreMeasuredAndAConstantOneGivesZero)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = lensView(host, &amplitude);
    // Integer cells of 10 give the same figure as floats: 16 * 10² = 1600 on frame 6.
    host.engine->publishFrame({{"amplitude", PlaneViewTest::checkerboard(8, 6, 10, CV_32S)}});
    run(*view, 6);
    EXPECT_EQ(view->getLabel()->text(), PlaneViewTest::lensText("1600"));
    // A constant image has a Laplacian of zero everywhere, so frame 12 shows 0.
    host.engine->publishFrame({{"amplitude", PlaneViewTest::constant(80, 60, 123)}});
    run(*view, 6);
    EXPECT_EQ(view->getLabel()->text(), PlaneViewTest::lensText("0"));
    // Flipping a checkerboard keeps every Laplacian magnitude, so frame 18 shows 1600 again.
    view->hFlipChanged(true);
    view->vFlipChanged(true);
    host.engine->publishFrame({{"amplitude", PlaneViewTest::checkerboard(8, 6, 10)}});
    run(*view, 6);
    EXPECT_EQ(view->getLabel()->text(), PlaneViewTest::lensText("1600"));
}

TEST(PlaneViewLens, PhaseViewsAndViewsWithoutReadOutNeverShowIt)
{
    Host host;
    DataFormat amplitude("amplitude");
    DataFormat phase("phase");
    // One view reads phase with the read-out on, the other reads amplitude with it off; neither
    // may write the figure.
    auto phaseView = host.view(&phase, true);
    auto plain = host.view(&amplitude, false);
    host.engine->publishFrame(
        {{"amplitude", PlaneViewTest::checkerboard(8, 6, 10)}, {"phase", PlaneViewTest::checkerboard(8, 6, 10)}});
    for (RecordingView* v : {phaseView.get(), plain.get()}) {
        v->lensFocusingChanged(true);
        v->streamStarted();
        // Twelve frames take in both lens frames, 6 and 12.
        run(*v, 12);
        EXPECT_TRUE(v->getLabel()->text().isEmpty());
    }
}

// --- read-out --------------------------------------------------------------------------------

TEST_F(PlaneViewPointer, ReadOutPointerPicksThePixelInsideTheFrameOnly)
{
    StatusMessageBar bar;
    view.setStatusBar(&bar);

    // No frame is published yet, so the frame size is unknown: no point is stored and the bar gets
    // no text.
    pointAt(10, 10); // frame size not known yet
    EXPECT_FALSE(view.getPoint().has_value());
    EXPECT_TRUE(bar.pointText().isEmpty());

    host.engine->publishFrame(uniformFrame(80, 60, 1, 2, 3));
    // Truncation picks the pixel: 79.99 gives 79 and 59.5 gives 59. The bar shows the float
    // position with one decimal, so 79.99 reads as 80.0.
    pointAt(79.99, 59.5);
    EXPECT_EQ(view.getPoint(), (PlaneView::Pixel{{79, 59}}));
    EXPECT_EQ(bar.pointText(), "x: 80.0  y: 59.5"); // the float position, as the bar rounds it
    // Positions a hair outside the 80 by 60 frame on each side leave both the stored pixel and the
    // bar text as they were.
    for (auto [x, y] : {std::pair{80.0005, 10.0}, {-0.0005, 10.0}, {10.0, 60.0005}, {10.0, -0.0005}}) {
        pointAt(x, y);
        EXPECT_EQ(view.getPoint(), (PlaneView::Pixel{{79, 59}})) << x << "," << y;
    }
    EXPECT_EQ(bar.pointText(), "x: 80.0  y: 59.5");
}

TEST_F(PlaneViewPointer, ReadOutNamesThePixelShownUnderTheFlippedPicture)
{
    StatusMessageBar bar;
    view.setStatusBar(&bar);
    QSignalSpy announced(&bar, &StatusMessageBar::pointChanged);
    // 100x + y names each amplitude and phase pixel by its value; depth uses another formula.
    const auto value = [](int x, int y) { return 100.0 * x + y; };
    host.engine->publishFrame(frameOf(PlaneViewTest::image(80, 60, value), PlaneViewTest::image(80, 60, value),
                                      PlaneViewTest::image(80, 60, [](int x, int y) { return x + y / 100.0; })));
    view.displayData();

    // The pointer rests on picture pixel (3, 4) while the flips change: the
    // read-out names the frame's pixel shown there, which the picture holds.
    pointAt(3.5, 4.5);
    EXPECT_EQ(view.getPoint(), (PlaneView::Pixel{{3, 4}}));
    const struct {
        bool ud, lr;
        PlaneView::Pixel pixel;
        const char* point;
    } cases[] = {{false, true, {{76, 4}}, "x: 76.5  y: 4.5"},
                 {true, true, {{76, 55}}, "x: 76.5  y: 55.5"},
                 {true, false, {{3, 55}}, "x: 3.5  y: 55.5"},
                 {false, false, {{3, 4}}, "x: 3.5  y: 4.5"}};
    for (const auto& c : cases) {
        view.vFlipChanged(c.ud);
        view.hFlipChanged(c.lr);
        EXPECT_EQ(view.getPoint(), c.pixel) << c.ud << c.lr;
        EXPECT_EQ(bar.pointText(), c.point) << c.ud << c.lr;
        const auto [x, y] = c.pixel;
        // The picture at (3, 4) holds the frame pixel the read-out names, so the line and the
        // picture agree under every flip.
        EXPECT_EQ(view.getImageItem()->image().at<float>(3, 4), value(x, y)) << c.ud << c.lr;
        // The amplitude is written as a four-digit integer, for example 7604 for pixel (76, 4).
        EXPECT_TRUE(view.getText()->startsWith(
            QString::asprintf("@(%d, %d) -> Amplitude: %04d,", x, y, static_cast<int>(value(x, y)))))
            << view.getText()->toStdString();
        // The pointer moved again over the same spot reads the same pixel.
        pointAt(3.5, 4.5);
        EXPECT_EQ(view.getPoint(), c.pixel) << c.ud << c.lr;
    }
    EXPECT_EQ(announced.count(), 9);

    // A position on a pixel's edge stays in the pixel shown there.
    view.hFlipChanged(true);
    view.vFlipChanged(true);
    // Both flips on: picture position (3.0, 0.0) is frame position about (77, 60), which rounds to
    // (77, 60). Truncated, it must give 76, the frame column of picture pixel 3, so an edge
    // position is kept just inside the pixel shown there.
    EXPECT_EQ(view.framePosition(QPointF(3.0, 0.0)).toPoint(), QPoint(77, 60));
    EXPECT_EQ(static_cast<int>(view.framePosition(QPointF(3.0, 0.0)).x()), 76);
    // Picture row 59 is frame row 0 under the y flip, so truncation must give 0, not 1.
    EXPECT_EQ(static_cast<int>(view.framePosition(QPointF(0.0, 59.0)).y()), 0);
    // 79.99 maps to about 0.01, so it stays in frame column 0.
    EXPECT_EQ(static_cast<int>(view.framePosition(QPointF(79.99, 59.99)).x()), 0);
}

TEST_F(PlaneViewPointer, ReadOutLineShowsAmplitudePhaseAndDepthOfThePixel)
{
    // Every pixel is zero except (3, 4), so the line can only show these values if the right pixel
    // was read.
    auto frame = [](double amp, double phase, double depth) {
        auto set = uniformFrame(80, 60, 0, 0, 0);
        set["amplitude"].at<float>(3, 4) = static_cast<float>(amp);
        set["phase"].at<float>(3, 4) = static_cast<float>(phase);
        set["depth"].at<float>(3, 4) = static_cast<float>(depth);
        return set;
    };
    QSignalSpy available(&view, &PlaneView::dataAvailable);
    host.engine->publishFrame(frame(7, 1234.6, 1.5));
    pointAt(3.5, 4.5);
    ASSERT_EQ(available.count(), 1);
    // Amplitude is padded to four digits, phase 1234.6 is cut to 1234 rather than rounded, and
    // depth is written seven characters wide with four decimals.
    EXPECT_EQ(*view.getText(), "@(3, 4) -> Amplitude: 0007, Phase: 1234, Z: 01.5000m");
    // The label is filled through a queued call, so it is still empty here; waitFor runs events
    // until it matches.
    EXPECT_TRUE(view.getStatus()->text().isEmpty()); // queued
    ASSERT_TRUE(KelvraTest::waitFor([&] { return view.getStatus()->text() == *view.getText(); }));

    // New depth data rebuilds the line for the same pixel.
    host.engine->publishFrame(frame(-7, 12, 12.34567));
    ASSERT_TRUE(KelvraTest::waitFor(
        [&] { return view.getStatus()->text() == "@(3, 4) -> Amplitude: -007, Phase: 0012, Z: 12.3457m"; }));
}

// The line reads the same in every locale: a German one would write the
// depth "01,5000" through the C library.
TEST_F(PlaneViewPointer, ReadOutLineWritesItsDepthWithAPointInAnyLocale)
{
    const KelvraTest::SystemLocale german("de_DE.UTF-8");
    // The locale must exist on the system; otherwise the comparison would prove nothing.
    ASSERT_TRUE(german) << german.missing();
    const struct {
        double depth;
        const char* z;
    } cases[] = {{1.5, "01.5000"},
                 {-0.25, "-0.2500"},
                 {123.456789, "123.4568"},
                 {std::numeric_limits<double>::quiet_NaN(), "    nan"},
                 {-std::numeric_limits<double>::infinity(), "   -inf"}};
    for (const auto& c : cases) {
        auto set = uniformFrame(80, 60, 7, 1234.6, 0);
        // Depth is replaced by a double image, so the line's format must handle double values as
        // well as the floats of the other entries.
        set["depth"] = cv::Mat::zeros(80, 60, CV_64F);
        set["depth"].at<double>(3, 4) = c.depth;
        host.engine->publishFrame(set);
        pointAt(3.5, 4.5);
        ASSERT_TRUE(view.getText());
        EXPECT_EQ(*view.getText(), QStringLiteral("@(3, 4) -> Amplitude: 0007, Phase: 1234, Z: %1m").arg(c.z));
    }
}

TEST_F(PlaneViewPointer, ReadOutHiddenViewStoresThePointButBuildsNoLine)
{
    StatusMessageBar bar;
    view.setStatusBar(&bar);
    host.engine->publishFrame(uniformFrame(80, 60, 1, 2, 3));
    view.ShowView(false);
    QSignalSpy available(&view, &PlaneView::dataAvailable);
    pointAt(5.5, 6.5);
    // A hidden view still stores the pixel and the bar still shows the position, but no line is
    // built, and setData emits nothing.
    EXPECT_EQ(view.getPoint(), (PlaneView::Pixel{{5, 6}}));
    EXPECT_FALSE(view.getText().has_value());
    EXPECT_FALSE(bar.pointText().isEmpty());
    view.setData();
    EXPECT_EQ(available.count(), 0);
}

TEST_F(PlaneViewPointer, ReadOutSmallerFrameForgetsThePointAndKeepsTheLastLine)
{
    host.engine->publishFrame(uniformFrame(80, 60, 1, 2, 3));
    // Pixel (70, 50) lies outside the 40 by 30 frame published next.
    pointAt(70.5, 50.5);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !view.getStatus()->text().isEmpty(); }));
    const QString line = view.getStatus()->text();

    QSignalSpy available(&view, &PlaneView::dataAvailable);
    host.engine->publishFrame(uniformFrame(40, 30, 9, 9, 9));
    // The smaller frame drops the point without emitting, and both the label and the stored text
    // keep the last line.
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !view.getPoint().has_value(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(available.count(), 0);
    EXPECT_EQ(view.getStatus()->text(), line);
    EXPECT_EQ(*view.getText(), line);
}

TEST_F(PlaneViewPointer, ReadOutLineNeverWidensTheViewAndCanBeCleared)
{
    // Width needed before any line exists.
    const int narrowest = view.minimumSizeHint().width();
    host.engine->publishFrame(uniformFrame(80, 60, 1234, 2345, 3.4567));
    pointAt(70.5, 50.5);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return !view.getStatus()->text().isEmpty(); }));
    const QLabel* status = view.getStatus();
    EXPECT_GT(status->fontMetrics().horizontalAdvance(status->text()), narrowest); // longer than the view needs
    // A line wider than that leaves the minimum width unchanged, so the label adds no width to the
    // view.
    EXPECT_EQ(view.minimumSizeHint().width(), narrowest);

    QSignalSpy available(&view, &PlaneView::dataAvailable);
    // clearReadOut drops the point, the text and the label.
    view.clearReadOut();
    EXPECT_FALSE(view.getPoint().has_value());
    EXPECT_FALSE(view.getText().has_value());
    EXPECT_TRUE(view.getStatus()->text().isEmpty());
    // Without a stored point, a new frame builds no line even though the pointer still rests on
    // the image.
    host.engine->publishFrame(uniformFrame(80, 60, 1, 2, 3)); // the pointer has not moved since
    QCoreApplication::processEvents();
    EXPECT_EQ(available.count(), 0);
    EXPECT_TRUE(view.getStatus()->text().isEmpty());
}

TEST_F(PlaneViewPointer, ReadOutLineAppearingMovesNoPictureUnderThePointer)
{
    // Where a pixel of the picture is on the view.
    const auto onView = [&](QPointF picturePos) {
        const Plot::GraphicsLayoutWidget* picture = view.getGraphicsWidget();
        return picture->mapTo(&view, picture->mapFromScene(view.getImageItem()->mapToScene(picturePos)));
    };
    QLabel* status = view.getStatus();
    QFont bigger = status->font();
    bigger.setPointSizeF(2 * bigger.pointSizeF());
    // The view's own font and a bigger one; wide enough for the line, and so
    // narrow that it wraps.
    for (const QFont& font : {status->font(), bigger}) {
        status->setFont(font);
        for (const int width : {400, 260, 180, 120}) {
            SCOPED_TRACE(QStringLiteral("%1 pt, %2 px").arg(font.pointSizeF()).arg(width).toStdString());
            // Cleared first so the line appears afresh in each pass.
            view.clearReadOut();
            view.resize(width, 330);
            host.engine->publishFrame(uniformFrame(80, 60, 1234, 2345, 3.4567));
            view.displayData();
            KelvraTest::drainEvents();
            // As low as the view may be: any room the line takes only once
            // it shows would move the picture.
            const int least = view.minimumSizeHint().height();
            view.resize(width, least);
            KelvraTest::drainEvents();
            const QRect picture = view.getGraphicsWidget()->geometry();
            const QPoint under = onView(QPointF(40.5, 30.5));

            pointAt(40.5, 30.5);
            ASSERT_TRUE(KelvraTest::waitFor([&] { return !status->text().isEmpty(); }));
            KelvraTest::drainEvents(); // the layout settles
            // After the line shows, the minimum height, the picture's geometry and the pixel's
            // spot must all be unchanged, and the label must be tall enough for its wrapped text.
            EXPECT_EQ(view.minimumSizeHint().height(), least);
            EXPECT_EQ(view.getGraphicsWidget()->geometry(), picture);
            EXPECT_EQ(onView(QPointF(40.5, 30.5)), under);
            EXPECT_GE(status->height(), status->heightForWidth(status->width()));
        }
    }
}

// Before the layout has given the line its width, its room is one line: a
// new view opens no taller than its rows need once laid out.
TEST(PlaneViewReadOutRow, ANewViewOpensNoTallerThanItsRowsNeed)
{
    Host host;
    DataFormat amplitude{"amplitude"};
    const auto view = host.view(&amplitude, true);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    KelvraTest::drainEvents();
    // Once laid out, the new view's height must not exceed the larger of its size hint and its
    // minimum size hint.
    EXPECT_LE(view->height(), std::max(view->sizeHint().height(), view->minimumSizeHint().height()));
}

TEST_F(PlaneViewPointer, ReadOutMissingImageEmitsNothingAndImagesOfOtherSizesAreNotReadPastTheirEnd)
{
    host.engine->publishFrame(uniformFrame(80, 60, 1, 2, 3));
    pointAt(70.5, 50.5);
    ASSERT_TRUE(view.getText().has_value());
    const QString line = *view.getText();
    QSignalSpy available(&view, &PlaneView::dataAvailable);

    // Each entry is first left out and then made empty. Neither emits, nor changes the line, nor
    // drops the point, because the read pixel still lies inside every image present.
    for (const char* missing : {"amplitude", "phase", "depth"}) {
        auto set = uniformFrame(80, 60, 4, 5, 6);
        set.remove(missing);
        host.engine->publishFrame(set);
        view.setData();
        set = uniformFrame(80, 60, 4, 5, 6);
        set[missing] = cv::Mat();
        host.engine->publishFrame(set);
        view.setData();
        EXPECT_EQ(available.count(), 0) << missing;
        EXPECT_EQ(*view.getText(), line);
        EXPECT_TRUE(view.getPoint().has_value());
    }

    // Depth still holds the point, the amplitude image does not.
    host.engine->publishFrame(frameOf(PlaneViewTest::constant(40, 30, 4), PlaneViewTest::constant(80, 60, 5),
                                      PlaneViewTest::constant(80, 60, 6)));
    view.setData();
    EXPECT_FALSE(view.getPoint().has_value());
    EXPECT_EQ(available.count(), 0);
}

// --- clicks and visible range ------------------------------------------------------------------

TEST_F(PlaneViewPointer, ClickCtrlAndShiftLeftClicksSendTheImagePoint)
{
    QSignalSpy current(DataView::communicator(), &ViewCommunicator::setCurrentPoint2D);
    QSignalSpy shift(DataView::communicator(), &ViewCommunicator::setShiftClickPoint2D);
    // Scene position of image point (12.5, -3.25). It lies above the image and is still sent, in
    // image coordinates.
    const QPointF scene = view.getImageItem()->mapToScene(QPointF(12.5, -3.25));
    auto click = [&](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        view.sendClickPosition(Plot::MouseClickEvent(scene, QPointF(), button, modifiers));
    };

    click(Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(current.count(), 1);
    const QPointF sent = current[0][0].toPointF();
    EXPECT_NEAR(sent.x(), 12.5, 1e-9);
    EXPECT_NEAR(sent.y(), -3.25, 1e-9);
    click(Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(shift.count(), 1);
    EXPECT_NEAR(shift[0][0].toPointF().y(), -3.25, 1e-9);
    // Ctrl and Shift together count as a Ctrl click only.
    click(Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(current.count(), 2);
    EXPECT_EQ(shift.count(), 1);
    // Right or middle buttons, or a left click with no modifier, send nothing.
    click(Qt::RightButton, Qt::ControlModifier);
    click(Qt::LeftButton, Qt::NoModifier);
    click(Qt::MiddleButton, Qt::ShiftModifier);
    EXPECT_EQ(current.count(), 2);
    EXPECT_EQ(shift.count(), 1);
}

TEST(PlaneViewRange, EveryRangeChangeSendsTheVisiblePartOfTheImage)
{
    Host host;
    DataFormat amplitude("amplitude");
    auto view = host.view(&amplitude);
    // Aspect unlocked so setRange keeps the requested rectangle as given.
    view->getViewBox()->setAspectLocked(false);
    QSignalSpy range(DataView::communicator(), &ViewCommunicator::viewRangeChanged);

    view->getViewBox()->setRange(QRectF(10.5, 5, 10, 10));
    ASSERT_GE(range.count(), 1);
    QList<QVariant> args = range.last();
    EXPECT_DOUBLE_EQ(args[0].toDouble(), 10.5);
    EXPECT_DOUBLE_EQ(args[1].toDouble(), 5.0);
    // The third and fourth values are the far edges as whole pixels: 10.5 + 10 and 5 + 10 give 20
    // and 15.
    EXPECT_EQ(args[2].toInt(), 20);
    EXPECT_EQ(args[3].toInt(), 15);

    view->getViewBox()->setRange(QRectF(-20, -30, 200, 150));
    args = range.last();
    // A range larger than the 80 by 60 image is clipped to the image on all four sides.
    EXPECT_DOUBLE_EQ(args[0].toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(args[1].toDouble(), 0.0);
    EXPECT_EQ(args[2].toInt(), 80);
    EXPECT_EQ(args[3].toInt(), 60);

    const int before = range.count();
    view->getViewBox()->setRange(QRectF(100, 100, 10, 10));
    // A single range change sends exactly one signal, and a range wholly past the image sends 0
    // for both far edges.
    ASSERT_EQ(range.count(), before + 1);
    args = range.last();
    EXPECT_EQ(args[2].toInt(), 0);
    EXPECT_EQ(args[3].toInt(), 0);
}
