/*
 * Builds the viewer's transport tool bar and keeps it in step with a ViewerSession. User actions
 * on the combo box, the four actions and the seek slider go straight to session slots. The
 * session's sourcesChanged, transportChanged and positionChanged signals redraw the bar. Each
 * redraw blocks the widget's signals, so showing the session's state never loops back into it as a
 * seek or a choice.
 */
#include "host/app/TransportBar.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

namespace {

// A click on the seek slider's groove jumps there, as in a media player,
// rather than stepping a page towards the click.
class JumpClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // With Qt::LeftButton as the absolute-set button, a left click on the groove sets the
        // slider to the clicked value instead of paging towards it.
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TransportBar::TransportBar(ViewerSession* session, QWidget* parent)
    : QToolBar(parent)
    , session(session)
{
    setWindowTitle(QStringLiteral("Transport"));
    setObjectName(QStringLiteral("transport"));
    setMovable(false);
    addWidget(new QLabel(QStringLiteral(" Source: "), this));
    sourceBox = new QComboBox(this);
    sourceBox->setMinimumContentsLength(18);
    addWidget(sourceBox);
    connect(sourceBox, QOverload<int>::of(&QComboBox::activated), session, &ViewerSession::chooseSource);
    addSeparator();
    startAction = addAction(QStringLiteral("Start"), session, &ViewerSession::start);
    pauseAction = addAction(QStringLiteral("Pause"), session, &ViewerSession::pause);
    resumeAction = addAction(QStringLiteral("Resume"), session, &ViewerSession::resume);
    stopAction = addAction(QStringLiteral("Stop"), session, &ViewerSession::stop);
    addSeparator();
    seekBar = new QSlider(Qt::Horizontal, this);
    seekBar->setMinimumWidth(240);
    auto* jump = new JumpClickStyle;
    // QWidget::setStyle does not take ownership, so the style is parented to the slider and
    // deleted with it.
    jump->setParent(seekBar);
    seekBar->setStyle(jump);
    addWidget(seekBar);
    positionLabel = new QLabel(this);
    sizePositionLabel(0);
    addWidget(positionLabel);
    // Every value change seeks, including each step of a drag. Pressing pauses a playing
    // recording, and releasing seeks to the final value and starts it again if the press paused
    // it.
    connect(seekBar, &QSlider::valueChanged, session, &ViewerSession::seek);
    connect(seekBar, &QSlider::sliderPressed, session, &ViewerSession::holdPlayback);
    connect(seekBar, &QSlider::sliderReleased, this, [this] { this->session->releasePlayback(seekBar->value()); });

    connect(session, &ViewerSession::sourcesChanged, this, &TransportBar::showSources);
    connect(session, &ViewerSession::transportChanged, this, &TransportBar::showTransport);
    connect(session, &ViewerSession::positionChanged, this, &TransportBar::showPosition);
    // The bar starts from the session's present state; later changes arrive through the signals
    // above.
    showSources(session->sourceNames(), session->currentSource());
    showTransport(session->transport());
    showPosition(session->position());
}

void TransportBar::showSources(const QStringList& names, int current)
{
    const QSignalBlocker blocker(sourceBox);
    sourceBox->clear();
    sourceBox->addItems(names);
    sourceBox->setCurrentIndex(current);
}

void TransportBar::showTransport(const ViewerSession::Transport& transport)
{
    startAction->setEnabled(transport.canStart);
    pauseAction->setEnabled(transport.canPause);
    resumeAction->setEnabled(transport.canResume);
    stopAction->setEnabled(transport.canStop);
    seekBar->setEnabled(transport.seekable);
    {
        // setRange can clamp the value and emit valueChanged, which would seek the session. A
        // length of 0 gives the range 0..0, and 120 gives 0..119.
        const QSignalBlocker blocker(seekBar);
        seekBar->setRange(0, std::max(0, transport.length - 1));
    }
    sizePositionLabel(transport.length);
}

// The position changes with every frame set, the label's size only with the
// source: a label of free size would have the tool bar laid out again for
// every set.
void TransportBar::sizePositionLabel(int length)
{
    const QFontMetrics metrics = positionLabel->fontMetrics();
    // A run of '8's as long as the length's digit count: length 1234 gives "8888", so the label
    // fits "8888 / 8888" or "live", whichever is wider, and is never narrower than 90 pixels.
    const QString digits(QString::number(std::max(length, 0)).size(), QLatin1Char('8'));
    const int text = std::max(metrics.horizontalAdvance(QStringLiteral("%1 / %1").arg(digits)),
                              metrics.horizontalAdvance(QStringLiteral("live")));
    const QMargins margins = positionLabel->contentsMargins();
    const int extra = 2 * positionLabel->margin();
    positionLabel->setFixedSize(std::max(90, text + margins.left() + margins.right() + extra),
                                metrics.height() + margins.top() + margins.bottom() + extra);
}

void TransportBar::showPosition(const ViewerSession::Position& position)
{
    // A slider held stays where the hand is.
    if (!seekBar->isSliderDown()) {
        const QSignalBlocker blocker(seekBar);
        seekBar->setValue(position.at);
    }
    positionLabel->setText(position.text);
}

QString TransportBar::positionText() const
{
    return positionLabel->text();
}
