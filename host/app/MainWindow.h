#pragma once
// The viewer's main window, made of docks: the amplitude and phase docks one
// above the other on the left, the point-cloud dock on the right with the
// combined and colour docks, the settings, the filter-chain diagram, the line
// chart and the trigger panel as tabs behind it, and the log, of fixed width,
// in a column of its own at the right edge (floating where the window is too
// narrow for that column); the transport bar (source
// chooser, Start / Pause / Resume / Stop, seek slider; see TransportBar), the
// File, Camera, View, Settings and Help menus, and the status bar. The View
// menu shows or hides each dock. WindowLayout sizes and places the window
// and its docks on the screen.
//
// It builds, lays out and wires: what plays and what the views show belong to
// its ViewerSession, which owns the stream controller and the data engine. The
// camera system is the caller's and must outlive the window.

#include "host/app/TransportBar.h"
#include "host/app/ViewerSession.h"
#include "host/app/WindowLayout.h"
#include "platform/base/HostWindow.h"
#include "Tavik/Common.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

class DataViewContainer;
class HostDataEngine;
class QAction;
class QDockWidget;
class QMenu;
class QProgressDialog;
class QTimer;
class SettingsDock;
class StatusMessageBar;

namespace Tavik {
class CameraSystem;
}

namespace Kelvra {
class AmplitudeViewDock;
class CloudViewDock;
class ColorViewDock;
class CombinedViewDock;
class LineChartDock;
class MessageLogDock;
class OptionsMenu;
class PhaseViewDock;
class PipelineDiagramDock;
class StreamHub;
class TriggerPanelDock;
} // namespace Kelvra

class MainWindow : public QMainWindow, public HostWindow {
    Q_OBJECT
public:
    // What the open-recording dialog offers: recordings first.
    static inline const QString RECORDING_FILTER = QStringLiteral("Recordings (*.tvks);;All Files (*)");
    // An open that takes longer shows how far it has come in a dialog of that title.
    static constexpr int OPEN_PROGRESS_AFTER_MS = 500;
    static inline const QString OPEN_PROGRESS_TITLE = QStringLiteral("Open Recording");

    // With a camera, its "Live Capture" source is listed and selected (not started).
    MainWindow(Tavik::CameraSystem* cameraSystem, Tavik::DepthCameraPtr depthCamera, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Puts a dock into the window, in `area`, or as a tab behind
    // `tabifyWith` (which stays in front), and a show/hide action named by
    // the dock's title at this call into the View menu. The window owns the
    // dock from then on.
    void addDock(QDockWidget* dock, Qt::DockWidgetArea area, QDockWidget* tabifyWith = nullptr);
    // Whether the dock can be seen: shown, and not tabbed behind another.
    static bool isDockShowing(const QDockWidget* dock);
    // The View menu's show/hide action of a dock added, or nothing.
    QAction* viewAction(const QDockWidget* dock) const;
    // Every dock added, in order.
    const QList<QDockWidget*>& getDocks() const { return docks; }
    QMenu* getViewMenu() const { return viewMenu; }

    StatusMessageBar* statusMessage() const override { return statusBarObject; }
    QWidget* windowWidget() override { return this; }

    ViewerSession* getSession() const { return session.get(); }
    Kelvra::StreamHub* getStreamHub() const { return session->streamHub(); }
    HostDataEngine* getDataEngine() const { return session->dataEngine(); }
    Kelvra::AmplitudeViewDock* getAmplitudeDock() const { return amplitudeDock; }
    Kelvra::PhaseViewDock* getPhaseDock() const { return phaseDock; }
    Kelvra::CloudViewDock* getCloudDock() const { return cloudDock; }
    Kelvra::ColorViewDock* getColorDock() const { return colorDock; }
    Kelvra::CombinedViewDock* getCombinedDock() const { return combinedDock; }
    SettingsDock* getSettingsDock() const { return settingsDock; }
    Kelvra::PipelineDiagramDock* getDiagramDock() const { return diagramDock; }
    Kelvra::LineChartDock* getChartDock() const { return chartDock; }
    Kelvra::TriggerPanelDock* getTriggerDock() const { return triggerDock; }
    Kelvra::MessageLogDock* getLogDock() const { return logDock; }
    DataViewContainer* amplitudeContainer() const;
    DataViewContainer* phaseContainer() const;
    DataViewContainer* cloudContainer() const;
    TransportBar* getTransportBar() const { return transportBar; }
    WindowLayout* getWindowLayout() const { return windowLayout.get(); }

    QAction* openAction = nullptr;
    QAction* quitAction = nullptr; // its shortcut works in every window of the viewer
    QAction* selectCameraAction = nullptr;
    QAction* disconnectAction = nullptr;
    QAction* lensFocusingAction = nullptr;
    QAction* aboutAction = nullptr;

    // Stops the session and the log; the window shows nothing new afterwards.
    // Idempotent; also run by closing and by the destructor.
    void shutdown();

signals:
    // Closed by the user (File > Quit, Ctrl+Q from any window of the viewer,
    // the close button), after the orderly shutdown: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createDocks();
    // Shows or hides the dock like its own toggle action, under a fixed name.
    QAction* makeViewAction(QDockWidget* dock);
    // ShowView(false) on the view containers of every dock out of sight: Qt
    // tells a dock closed before the window shows nothing (and may not tell
    // one that starts tabbed behind another), while its views start shown.
    void stopHiddenViews();
    void buildMenus();
    void buildSettingsAndHelpMenus();
    void buildTransportBar();
    // Camera > Select camera...: the camera picked streams.
    void selectCamera();
    // Camera > Disconnect while a camera is held.
    void followCamera();
    // The status bar shows the session's texts and drives its read-out.
    void wireStatusBar();
    // An open that runs past OPEN_PROGRESS_AFTER_MS shows its progress in a
    // dialog whose Cancel gives it up; Enter and Return give nothing up, and
    // File > Open from it queues the next open.
    void followOpen();
    void showOpenProgress();
    void endOpenProgress();
    // The point-cloud views draw the points within the "Depth Limit" page's limits.
    void followDepthLimits();
    void showFailure(const QString& title, const QString& text);

    Tavik::CameraSystem* const cameraSystem;
    StatusMessageBar* statusBarObject = nullptr;
    std::unique_ptr<ViewerSession> session;
    Kelvra::AmplitudeViewDock* amplitudeDock = nullptr;
    Kelvra::PhaseViewDock* phaseDock = nullptr;
    Kelvra::CloudViewDock* cloudDock = nullptr;
    Kelvra::ColorViewDock* colorDock = nullptr;
    Kelvra::CombinedViewDock* combinedDock = nullptr;
    SettingsDock* settingsDock = nullptr;
    Kelvra::PipelineDiagramDock* diagramDock = nullptr;
    Kelvra::LineChartDock* chartDock = nullptr;
    Kelvra::TriggerPanelDock* triggerDock = nullptr;
    Kelvra::MessageLogDock* logDock = nullptr;
    QList<QDockWidget*> docks;
    QList<QAction*> viewActions; // the View menu's, one per dock
    QMenu* viewMenu = nullptr;
    Kelvra::OptionsMenu* optionsMenu = nullptr;
    bool shownOnce = false;

    TransportBar* transportBar = nullptr;
    std::unique_ptr<WindowLayout> windowLayout;
    QTimer* openProgressDelay = nullptr;
    QPointer<QProgressDialog> openProgress; // the window's child: it may go first
    QString openingPath;
    int openPermille = 0;
};
