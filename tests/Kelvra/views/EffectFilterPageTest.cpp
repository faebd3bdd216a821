/*
 * These tests cover the filter settings page. Its combo lists the supported filter names behind a
 * prompt, and choosing one creates that filter and adds it to the current camera's chain of frame
 * type 1. Each filter added gets a row with a ticked checkbox and a Setting button; unticking the
 * box removes the filter, and clicking Setting opens a dialog. The fixture connects two simulated
 * cameras, gives the first to a hub and builds the page on that hub. Tests swap cameras through
 * the hub and check that the rows follow the camera that is now current. Message boxes, log lines
 * and filter calls are observed to check refusals.
 */
#include "Kelvra/views/EffectFilterPage.h"

#include "Kelvra/dialogs/FilterSettingsDialog.h"
#include "Kelvra/models/FilterChainModel.h"
#include "Kelvra/models/StreamHub.h"
#include "platform/log/Logger.h"
#include "tests/Kelvra/common/CaptureStream.h"
#include "tests/Kelvra/dialogs/ModalDriver.h"
#include "tests/Kelvra/views/ParamTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using Kelvra::FilterSettingsDialog;
using Kelvra::PointCloudEffectSettingView;
using ParamTest::MessageBoxWatcher;

namespace {

// Filters in the camera's chain of one frame type.
std::vector<Tavik::FilterPtr> chain(const Tavik::DepthCameraPtr& camera, Tavik::FrameType type)
{
    // The chain is read inside the state's withLock, and the frame type is used directly as the
    // chain index.
    auto& state = *camera->state();
    return state.withLock([&] {
        std::vector<Tavik::FilterPtr> out;
        for (const auto& entry : state.chains[static_cast<size_t>(type)])
            out.push_back(entry.filter);
        return out;
    });
}

std::vector<FilterSettingsDialog*> openDialogs()
{
    // The dialogs have no parent (see the Setting test), so they are found among the visible
    // top-level widgets.
    return KelvraTest::visibleTopLevels<FilterSettingsDialog>();
}

void deleteLaterNow()
{
    // This sends the pending deferred-delete events, so widgets scheduled with deleteLater are
    // destroyed here without running an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The log's lines while it lives.
struct LogLines {
    // `receiver` is the connection's context object. It is declared after `lines`, so it is
    // destroyed first and the connection ends before `lines` goes away.
    LogLines()
    {
        QObject::connect(LoggerCore::instance(), &LoggerCore::messageWritten, &receiver,
                         [this](Tavik::LogLevel, const QString& text) { lines << text; });
    }
    QStringList lines;
    QObject receiver;
};

} // namespace

class EffectFilterPageTest : public ::testing::Test {
protected:
    // The scan must find at least two devices. The page is given the hub, so it follows whichever
    // camera the hub holds.
    void SetUp() override
    {
        const auto devices = system.scan();
        cameraA = system.connect(devices[0]);
        cameraB = system.connect(devices[1]);
        ASSERT_TRUE(cameraA && cameraB);
        hub = std::make_unique<Kelvra::StreamHub>(&system, cameraA);
        page = std::make_unique<PointCloudEffectSettingView>(nullptr, &system, hub.get());
    }
    // Dialogs opened by Setting clicks are closed, and pending deletions are flushed, so nothing
    // outlives the test.
    void TearDown() override
    {
        for (auto* d : openDialogs())
            d->close();
        deleteLaterNow();
    }

    // Chooses the combo entry of that full filter name.
    void choose(const std::string& fullName)
    {
        const auto& names = page->filters;
        const auto it = std::find(names.begin(), names.end(), fullName);
        ASSERT_NE(it, names.end()) << fullName;
        // Combo index 0 is the prompt, so filters[i] sits at index i + 1. The ASSERT above only
        // ends this helper, not the test.
        page->modeList->setCurrentIndex(static_cast<int>(it - names.begin()) + 1);
    }
    int rows() const { return page->filterslayout->count(); }
    // Each row is a horizontal layout with the checkbox at item 0 and the Setting button at item
    // 2.
    QHBoxLayout* row(int i) const { return static_cast<QHBoxLayout*>(page->filterslayout->itemAt(i)->layout()); }
    QCheckBox* checkBox(int i) const { return qobject_cast<QCheckBox*>(row(i)->itemAt(0)->widget()); }
    QPushButton* button(int i) const { return qobject_cast<QPushButton*>(row(i)->itemAt(2)->widget()); }
    // In these tests the count grows by one for each filter added and for each filter removed.
    int calls(const Tavik::DepthCameraPtr& camera) { return system.simulation().filterCalls(camera); }

    Tavik::CameraSystem system;
    Tavik::DepthCameraPtr cameraA, cameraB;
    std::unique_ptr<Kelvra::StreamHub> hub;
    std::unique_ptr<PointCloudEffectSettingView> page;
};

// Building the page reads the supported filters once and shows their short names behind the
// prompt. It creates no rows and makes no filter call. The rows layout is placed above the chooser
// line.
TEST_F(EffectFilterPageTest, BuildsThePromptAndShortNamesWithoutTouchingTheCamera)
{
    EXPECT_EQ(PointCloudEffectSettingView::getID(), "pointcloud_effect_setting");
    EXPECT_EQ(page->getTitle(), "Filters Setting");
    EXPECT_EQ(page->filters, system.getSupportedFilters());
    ASSERT_EQ(page->modeList->count(), static_cast<int>(page->filters.size()) + 1);
    EXPECT_EQ(page->modeList->itemText(0), "  Please Select ");
    for (size_t i = 0; i < page->filters.size(); ++i)
        EXPECT_EQ(page->modeList->itemText(static_cast<int>(i) + 1),
                  PointCloudEffectSettingView::shortName(page->filters[i]));
    EXPECT_EQ(page->modeList->currentIndex(), 0);
    EXPECT_EQ(page->modeList->minimumContentsLength(), 12);
    EXPECT_EQ(page->filtersLabel->text(), "Filters:");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(page->currentFilterIndex, -1);
    EXPECT_EQ(calls(cameraA), 0);
    // The rows sit above the chooser line.
    EXPECT_EQ(page->vlayout->itemAt(0)->layout(), page->filterslayout);
    EXPECT_EQ(page->vlayout->itemAt(1)->layout(), page->hlayoutFilterList);
}

TEST(EffectFilterPageNames, ShortNameIsTheSecondPartOrTheWholeName)
{
    EXPECT_EQ(PointCloudEffectSettingView::shortName("Tavik::MedianFilter"), "MedianFilter");
    // Only the second "::" part is kept, so a three-part name gives its middle part. A name
    // without "::" is kept whole, and "Tavik::" gives an empty string.
    EXPECT_EQ(PointCloudEffectSettingView::shortName("Tavik::PointCloud::OutlierFilter"), "PointCloud");
    EXPECT_EQ(PointCloudEffectSettingView::shortName("NoNamespace"), "NoNamespace");
    EXPECT_EQ(PointCloudEffectSettingView::shortName("Tavik::"), "");
}

// Choosing a filter creates it for frame type 1, adds it to cameraA, and builds a ticked row whose
// label is the short name. The page remembers the new filter's index and camera. The temporal
// median's row label differs from its combo text. Returning to the prompt adds nothing, so there
// are two adds in all.
TEST_F(EffectFilterPageTest, ChoosingAFilterAddsItToFrameTypeOneWithATickedRow)
{
    MessageBoxWatcher boxes;
    choose("Tavik::MedianFilter");
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(checkBox(0)->text(), "MedianFilter");
    EXPECT_TRUE(checkBox(0)->isChecked());
    EXPECT_FALSE(checkBox(0)->isTristate());
    EXPECT_EQ(button(0)->text(), "Setting");
    EXPECT_EQ(row(0)->spacing(), 3);

    const auto inChain = chain(cameraA, 1);
    ASSERT_EQ(inChain.size(), 1u);
    EXPECT_EQ(inChain[0]->name(), "Tavik::MedianFilter");
    EXPECT_EQ(inChain[0]->frameType(), 1);
    EXPECT_GE(page->currentFilterIndex, 0);
    EXPECT_EQ(page->currentFilterCamera.lock(), cameraA);

    // The temporal median has a row label of its own; back to the prompt adds nothing.
    choose("Tavik::TemporalMedianFilter");
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(checkBox(1)->text(), "TmprMedianFilter");
    EXPECT_EQ(page->modeList->itemText(page->modeList->currentIndex()), "TemporalMedianFilter");
    page->modeList->setCurrentIndex(0);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(calls(cameraA), 2);
    EXPECT_TRUE(boxes.titles.isEmpty());
}

// Choosing the same name twice gives two filters and two rows. Unticking the second row removes
// that row first and then the filter behind it, found through the index stored for that row, so
// the first filter stays. The widgets are hidden at once and destroyed at the next deferred
// delete.
TEST_F(EffectFilterPageTest, UntickingRemovesTheRowThenTheFilterByItsOwnIndex)
{
    choose("Tavik::MedianFilter");
    page->modeList->setCurrentIndex(0);
    choose("Tavik::MedianFilter"); // the same name twice: two filters, two rows
    ASSERT_EQ(rows(), 2);
    const auto both = chain(cameraA, 1);
    ASSERT_EQ(both.size(), 2u);

    // The page is shown so that the row widgets' visibility can be checked.
    page->show();
    QPointer<QCheckBox> second = checkBox(1);
    QPointer<QPushButton> secondButton = button(1);
    ASSERT_TRUE(KelvraTest::waitFor([&] { return second->isVisible(); }));
    MessageBoxWatcher boxes;
    second->click();
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(secondButton->isVisible());
    const auto left = chain(cameraA, 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], both[0]); // the second filter went, not the first
    EXPECT_TRUE(boxes.titles.isEmpty());

    // The removed row's widgets go once the event loop runs again.
    ASSERT_TRUE(second && secondButton);
    deleteLaterNow();
    EXPECT_FALSE(second);
    EXPECT_FALSE(secondButton);

    checkBox(0)->click();
    EXPECT_EQ(rows(), 0);
    EXPECT_TRUE(chain(cameraA, 1).empty());
}

// When the camera refuses a removal, the row is already gone by the time the box shows. The
// checkbox whose click signal is still being delivered survives until the deferred delete. The
// filter stays in the chain.
TEST_F(EffectFilterPageTest, RefusedRemovalShowsTheBoxAfterTheRowIsGone)
{
    choose("Tavik::MedianFilter");
    QPointer<QCheckBox> box = checkBox(0);
    system.simulation().failNext("removeFilter");
    MessageBoxWatcher boxes;
    int rowsDuringBox = -1;
    bool checkBoxAlive = false;
    boxes.onShow = [&] {
        rowsDuringBox = rows();
        checkBoxAlive = !box.isNull();
    };
    box->click();
    ASSERT_EQ(boxes.titles, QStringList{"Remove Filter Failed"});
    EXPECT_EQ(boxes.texts, QStringList{"Failed to remove filter"});
    EXPECT_EQ(rowsDuringBox, 0);
    // Still delivering its own signal: not deleted under it.
    EXPECT_TRUE(checkBoxAlive);
    EXPECT_EQ(chain(cameraA, 1).size(), 1u); // the filter stays in the chain
    deleteLaterNow();
    EXPECT_FALSE(box);
}

// A camera change rebuilds the rows from the chain of the new camera. Returning to cameraA shows
// its two filters in chain order again. Unticking then removes from cameraA (its third call) and
// leaves cameraB's chain alone.
TEST_F(EffectFilterPageTest, ACameraChangeShowsTheChainOfTheCameraNowCurrent)
{
    choose("Tavik::MedianFilter");
    choose("Tavik::BilateralFilter");
    ASSERT_EQ(calls(cameraA), 2);
    hub->setDepthCamera(cameraB);
    EXPECT_EQ(rows(), 0); // a fresh camera has none
    choose("Tavik::TemporalMedianFilter");
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(chain(cameraB, 1).size(), 1u);

    // Back to the first camera: its filters again; unticking removes from it.
    hub->setDepthCamera(cameraA);
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(checkBox(0)->text(), "MedianFilter");
    EXPECT_EQ(checkBox(1)->text(), "BilateralFilter");
    MessageBoxWatcher boxes;
    checkBox(0)->click();
    EXPECT_TRUE(boxes.titles.isEmpty());
    EXPECT_EQ(calls(cameraA), 3);
    EXPECT_EQ(chain(cameraA, 1).size(), 1u);
    EXPECT_EQ(chain(cameraB, 1).size(), 1u);
    deleteLaterNow();
}

TEST_F(EffectFilterPageTest, RowsKeepNoCameraAlive)
{
    choose("Tavik::MedianFilter");
    choose("Tavik::BilateralFilter");
    ASSERT_EQ(rows(), 2);
    // The rows must hold no strong reference: once the hub and the test let go, cameraA expires
    // while its rows remain.
    std::weak_ptr<Tavik::DepthCamera> watch = cameraA;
    hub->disconnectDepthCamera(); // no camera: the rows stay
    cameraA.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(rows(), 2);

    // The camera of the rows is gone and another one is current: they go.
    hub->setDepthCamera(cameraB);
    // The rows' camera has expired, so they are dropped without any filter call on cameraB.
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(calls(cameraB), 0);
    deleteLaterNow();
}

// After the camera is disconnected, unticking still removes the row but no filter, and choosing
// adds no row. Both attempts show the missing-camera box with the add text, and the remembered
// index stays unchanged.
TEST_F(EffectFilterPageTest, WithoutACameraNothingIsAddedOrRemoved)
{
    choose("Tavik::MedianFilter");
    const int index = page->currentFilterIndex;
    hub->disconnectDepthCamera();
    ASSERT_FALSE(hub->getDepthCamera());

    MessageBoxWatcher boxes;
    checkBox(0)->click();
    EXPECT_EQ(rows(), 0);
    choose("Tavik::BilateralFilter");
    EXPECT_EQ(rows(), 0);
    const QStringList missing{"Depth Camera Missing", "Depth Camera Missing"};
    EXPECT_EQ(boxes.titles, missing);
    EXPECT_EQ(boxes.texts,
              QStringList({"No depth camera selected to add filter", "No depth camera selected to add filter"}));
    EXPECT_EQ(page->currentFilterIndex, index); // unchanged without a camera
}

// If creation fails, no row is built and the remembered index stays. If the add fails, the index
// is reset to -1 and the camera reference is cleared. A filter that cannot take frame type 1 fails
// at creation. Only the first Median row exists at the end.
TEST_F(EffectFilterPageTest, CreationAndAdditionFailuresBuildNoRow)
{
    MessageBoxWatcher boxes;
    choose("Tavik::MedianFilter");
    const int index = page->currentFilterIndex;

    system.simulation().failNext("createFilter");
    choose("Tavik::BilateralFilter");
    EXPECT_EQ(page->currentFilterIndex, index);

    system.simulation().failNext("addFilter");
    choose("Tavik::TemporalMedianFilter");
    EXPECT_EQ(page->currentFilterIndex, -1);
    EXPECT_TRUE(page->currentFilterCamera.expired());

    // A supported filter that cannot stand in chain 1.
    choose("Tavik::PointCloud::OutlierFilter");

    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(boxes.titles, QStringList({"Filter not found", "Failed to add filter", "Filter not found"}));
    EXPECT_EQ(boxes.texts,
              QStringList({"Could not create filter \"Tavik::BilateralFilter\"",
                           "Could not add filter \"Tavik::TemporalMedianFilter\"",
                           "Could not create filter \"Tavik::PointCloud::OutlierFilter\""}));
    EXPECT_EQ(chain(cameraA, 1).size(), 1u);
}

// The log gives the reason behind each refusal. Starting from an empty chain, five PassThrough
// choices give four rows, and the fifth is refused because a chain holds at most four filters.
TEST_F(EffectFilterPageTest, TheLogSaysWhyAFilterWasNotAdded)
{
    LogLines log;
    QStringList& logged = log.lines;
    MessageBoxWatcher boxes;
    choose("Tavik::PointCloud::OutlierFilter");
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged.back(),
              "Could not create filter \"Tavik::PointCloud::OutlierFilter\": it takes only point-cloud frames");

    for (int i = 0; i < 5; ++i) {
        page->modeList->setCurrentIndex(0);
        choose("Tavik::PassThroughFilter");
    }
    EXPECT_EQ(rows(), 4);
    ASSERT_EQ(logged.size(), 2);
    EXPECT_EQ(logged.back(), "Could not add filter \"Tavik::PassThroughFilter\": a chain holds at most 4 filters");
    EXPECT_EQ(boxes.titles, QStringList({"Filter not found", "Failed to add filter"}));
}

// Filters that no camera can create are left out of the combo, while filters of other frame types
// stay listed. The page reads the list only when it is built, so it is rebuilt after the
// simulation starts offering the uncreatable filters. Choosing them is then refused, and the
// reasons are logged.
TEST_F(EffectFilterPageTest, OffersOnlyFiltersACameraCanCreate)
{
    for (const char* never : {"Tavik::LegacyFilter", "Tavik::ReservedFilter"})
        EXPECT_EQ(std::count(page->filters.begin(), page->filters.end(), never), 0) << never;
    // Filters of other frame types stay listed.
    EXPECT_EQ(std::count(page->filters.begin(), page->filters.end(), "Tavik::PointCloud::OutlierFilter"), 1);

    // On a system that offers them too, choosing one is refused, and the
    // log says why.
    system.simulation().offerUncreatableFilters(true);
    page = std::make_unique<PointCloudEffectSettingView>(nullptr, &system, hub.get());
    LogLines log;
    MessageBoxWatcher boxes;
    choose("Tavik::LegacyFilter");
    choose("Tavik::ReservedFilter");
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(boxes.titles, QStringList({"Filter not found", "Filter not found"}));
    EXPECT_EQ(log.lines,
              QStringList({"Could not create filter \"Tavik::LegacyFilter\": the filter has no description",
                           "Could not create filter \"Tavik::ReservedFilter\": it takes no frames"}));
    EXPECT_TRUE(chain(cameraA, 1).empty());
}

// Each click opens another dialog, which is parentless and non-modal and bound to the filter of
// that row.
TEST_F(EffectFilterPageTest, SettingOpensOneDialogPerClickForTheRowsFilter)
{
    choose("Tavik::BilateralFilter");
    const auto filter = chain(cameraA, 1).at(0);
    button(0)->click();
    button(0)->click();
    const auto dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    for (auto* dialog : dialogs) {
        EXPECT_EQ(dialog->filter, filter);
        EXPECT_EQ(dialog->parentWidget(), nullptr);
        EXPECT_FALSE(dialog->isModal());
    }
}

// releaseDepthCamera, init, vertical_flip and auto_exposure only print. The rows, the chain and
// valueChanged stay as they were.
TEST_F(EffectFilterPageTest, ConventionHooksChangeNothing)
{
    choose("Tavik::MedianFilter");
    KelvraTest::CaptureStream out;
    QSignalSpy changed(page.get(), &PointCloudEffectSettingView::valueChanged);
    page->releaseDepthCamera();
    page->init();
    page->vertical_flip(2);
    page->auto_exposure(0);
    EXPECT_EQ(rows(), 1);
    EXPECT_TRUE(checkBox(0)->isChecked());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_NE(out.text().find(" filters seeting releaseDepthCamera "), std::string::npos);
    EXPECT_NE(out.text().find("vertical_flip 2"), std::string::npos);
    EXPECT_NE(out.text().find("auto_exposure 0"), std::string::npos);
    EXPECT_EQ(chain(cameraA, 1).size(), 1u);
}

// Filters another editor put into or took out of the camera's chain of frame
// type 1 get rows or lose them once an edit is announced on the controller's
// chain model; the page's own additions and removals are announced, refusals
// are not.
TEST_F(EffectFilterPageTest, FollowsTheChainAndTellsOfItsOwnChanges)
{
    // The chain model is looked up through the hub, and chainsEdited counts the announced edits.
    Kelvra::FilterChainModel* model = Kelvra::FilterChainModel::of(hub.get());
    QSignalSpy changed(model, &Kelvra::FilterChainModel::chainsEdited);
    choose("Tavik::MedianFilter");
    // The page's own add is announced once.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_EQ(page->rows().size(), 1u);
    QHBoxLayout* own = row(0);

    // Added elsewhere: two to frame type 1 (one before the page's), one to another type.
    const auto add = [&](const std::string& name, Tavik::FrameType type, int before) {
        // addFilter takes the position to insert before (-1 appends) and returns the value a row
        // stores as its second member.
        return cameraA->addFilter(system.createFilter(name, type), type, before);
    };
    const int before = add("Tavik::BilateralFilter", 1, page->rows()[0].second);
    const int after = add("Tavik::TemporalMedianFilter", 1, -1);
    ASSERT_GE(add("Tavik::PassThroughFilter", 2, -1), 0);
    // On the announcement the page keeps its own row and appends rows for the two new type-1
    // filters. The type-2 filter gets no row. Refreshing does not announce anything itself, which
    // is why the count is only 2.
    Kelvra::FilterChainModel::edited(hub.get()); // as the other editor does
    EXPECT_EQ(changed.count(), 2); // following is no change of its own
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(row(0), own); // kept, not rebuilt
    EXPECT_EQ(page->rows()[1].second, before);
    EXPECT_EQ(page->rows()[2].second, after);
    EXPECT_EQ(checkBox(1)->text(), "BilateralFilter");
    EXPECT_TRUE(checkBox(1)->isChecked());
    EXPECT_EQ(checkBox(2)->text(), "TmprMedianFilter");

    // Removed elsewhere: its row goes; the others stay.
    ASSERT_TRUE(cameraA->removeFilter(before, 1));
    // Here the refresh is called directly, without any announcement. The removed filter's row
    // goes, and the other followed row keeps the value addFilter returned.
    page->refreshFilters();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(page->rows()[1].second, after);

    // A row made by following removes its own filter when unticked, and says so.
    checkBox(1)->click();
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(chain(cameraA, 1).size(), 1u);
    EXPECT_EQ(rows(), 1);

    // A refused removal changes no chain: nothing is announced.
    MessageBoxWatcher boxes;
    system.simulation().failNext("removeFilter");
    // The row goes even though the camera kept the filter, and no edit is announced. The refresh
    // below restores the row from the chain.
    checkBox(0)->click();
    EXPECT_EQ(boxes.titles, QStringList{"Remove Filter Failed"});
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(rows(), 0);
    // The filter the camera kept gets its row back.
    page->refreshFilters();
    EXPECT_EQ(rows(), 1);

    // Without a camera nothing is followed.
    hub->disconnectDepthCamera();
    page->refreshFilters();
    EXPECT_EQ(rows(), 1);
    deleteLaterNow();
}
