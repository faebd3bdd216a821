#pragma once
// The viewer's transport bar: the source chooser, Start / Pause / Resume /
// Stop, the seek slider (a click on its groove jumps there; a recording
// playing waits while it is held and plays on from where it is let go) and
// the position of a recording ("set shown / length", 0 while none is; "live"
// for the camera). Each control asks the session; the bar draws what the
// session announces.

#include "host/app/ViewerSession.h"

#include <QString>
#include <QToolBar>

class QAction;
class QComboBox;
class QLabel;
class QSlider;

class TransportBar : public QToolBar {
    Q_OBJECT
public:
    // Shows the session's sources and transport; the session must outlive the bar.
    explicit TransportBar(ViewerSession* session, QWidget* parent = nullptr);

    QComboBox* sourceChooser() const { return sourceBox; }
    QSlider* seekSlider() const { return seekBar; }
    // "set shown / length" of a recording, "live" for the camera.
    QString positionText() const;

    QAction* startAction = nullptr;
    QAction* pauseAction = nullptr;
    QAction* resumeAction = nullptr;
    QAction* stopAction = nullptr;

private:
    void showSources(const QStringList& names, int current);
    void showTransport(const ViewerSession::Transport& transport);
    void showPosition(const ViewerSession::Position& position);
    void sizePositionLabel(int length);

    ViewerSession* const session;
    QComboBox* sourceBox = nullptr;
    QSlider* seekBar = nullptr;
    QLabel* positionLabel = nullptr;
};
