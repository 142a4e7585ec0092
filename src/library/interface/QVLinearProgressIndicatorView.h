#pragma once

#include "library/interface/QVLayer.h"

#include <QWidget>

#include <algorithm>
#include <limits>

class QVariantAnimation;

namespace platform {
class DisplayLink;
}

// The green progress bar of the progress windows and of the removal sheet.
// Determinate: a bar that fills from the left to a percentage, its width
// animated. Indeterminate: diagonal stripes that move to the right, one pixel
// per step, stepped by a display link (at most one step every 9.5 ms).
//
// Threads: the main thread only, for everything here (mode changes,
// updateProgress, reading the state). A worker that drives a bar hands each
// call to the main thread (platform::runOnMain). The stripes are stepped by
// platform::DisplayLink, a timer of the main thread, so a stop is final at
// once: no step runs after stopIndeterminateAnimation(), and stopping then
// starting again cannot race a step. Several bars animate independently.
//
// The drawing is a tree of named layers (QVLayer) below the content layer
// "superLayer": "determinate_background" and "determinate_bar" in the
// determinate mode, "indeterminate" (holding the stripes' layer
// "replicator_stripe") in the indeterminate one.
class QVLinearProgressIndicatorView : public QWidget
{
    Q_OBJECT
public:
    static constexpr char kDeterminateBackgroundName[] = "determinate_background";
    static constexpr char kDeterminateBarName[] = "determinate_bar";
    static constexpr char kIndeterminateName[] = "indeterminate";
    static constexpr char kReplicatorStripeName[] = "replicator_stripe";
    // The replicator layer's data: how many stripes, and the shift from one
    // stripe to the next, to the right.
    static constexpr char kInstanceCountKey[] = "instanceCount";
    static constexpr char kInstanceShiftKey[] = "instanceShift";

    static constexpr double kStepInterval = 0.0095; // seconds, at least, between two stripe steps
    static constexpr int kWidthAnimationMs = 250;

    explicit QVLinearProgressIndicatorView(QWidget *parent = nullptr);
    ~QVLinearProgressIndicatorView() override;

    // Ends the running mode, then shows an empty determinate bar.
    void startDeterminateAnimation();
    // Sets the bar to percent of the inner width (view width - 2); a percent
    // outside 0...100 is clamped, a non-finite one counts as 0. Nothing
    // without a determinate bar. The width moves there in kWidthAnimationMs.
    void updateProgress(double percent);
    void stopDeterminateAnimation();
    // Ends the running mode, then runs the stripes.
    void startIndeterminateAnimation();
    // Removes the stripes and stops their display link.
    void stopIndeterminateAnimation();
    // True while the stripes run: tells which stop matches the running mode.
    bool isInderminate() const { return m_isInderminate; }
    // Stops whichever mode runs.
    void stopAnimation();

    // One display frame at outputTime (seconds, monotonic): steps the
    // stripes when kStepInterval has passed since the last step, and asks
    // the link to stop once the indeterminate mode has ended.
    void updateProgressStatus(double outputTime, bool &shouldStop);
    // One stripe step: moves the offset and builds the stripes anew.
    void incrementOffset();

    qint16 animateDirection() const { return m_animateDirection; }
    void setAnimateDirection(qint16 direction) { m_animateDirection = direction; }
    qint16 offset() const { return m_offset; }
    // The stripes' height: the view's height less 2.
    double markerHeight() const { return std::max(0, height() - 2); }
    // The last percent given to a determinate bar (clamped), 0 without one.
    double percent() const { return m_percent; }
    // True while the display link runs.
    bool isStepping() const;
    // Milliseconds between display frames (tests shorten it to 0; the
    // step limit still applies).
    void setFrameInterval(int milliseconds);
    // 0: updateProgress sets the width at once.
    void setWidthAnimationDuration(int milliseconds) { m_widthAnimationMs = milliseconds; }

    // The root of the layer tree (its one sublayer is "superLayer"), fitted
    // to the current size.
    QVLayer::Ptr rootLayer()
    {
        fitLayersToSize();
        return m_root;
    }

    QSize sizeHint() const override { return QSize(200, 12); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QVLayer::Ptr contentLayer() const;
    QVLayer::Ptr backgroundLayer(const QString &name) const;
    void buildIndeterminateLayer();
    void buildStripes();
    double barWidthFor(double percent) const;
    void setBarWidth(double width);
    void fitLayersToSize();

    QVLayer::Ptr m_root;
    QVLayer::Ptr m_stripeLayer;
    platform::DisplayLink *m_link = nullptr;
    QVariantAnimation *m_widthAnimation = nullptr;
    bool m_isInderminate = false;
    qint16 m_animateDirection = 1;
    qint16 m_offset = 0;
    double m_updatedTime = -std::numeric_limits<double>::infinity();
    double m_percent = 0;
    QSize m_fittedSize;
    int m_widthAnimationMs = kWidthAnimationMs;
};
