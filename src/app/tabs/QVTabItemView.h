#pragma once

#include "app/tabs/QVTabSuperview.h"
#include "platform/notifications/ObserverToken.h"

#include <QElapsedTimer>
#include <QFont>
#include <QTimer>

class QVariantAnimation;

// One tab of the tab bar: the outline (bottom edge, and the right edge
// except on the last tab), the centred title, the click, the spinner shown
// until the pane has switched to the tab's view, and a fade-in. Tab reaches
// it, Space or Enter chooses it as a click does; screen readers see a page
// tab. Main thread.
class QVTabItemView : public QVTabSuperview
{
    Q_OBJECT
public:
    static constexpr int kTabHeight = 29;
    static constexpr double kTitlePointSize = 13;
    // The title is this much narrower than the tab.
    static constexpr double kTitleInset = 39;
    static constexpr int kSpinnerSize = 16;
    static constexpr int kSpinnerDots = 10;
    static constexpr int kSpinnerFrameMs = 70;
    static constexpr double kSpinnerInstanceDelay = 0.07;
    static constexpr double kSpinnerFadeSeconds = 0.7;
    static constexpr int kFadeInMs = 250;

    QVTabItemView(const QRect &rect, const std::shared_ptr<QVTabSettings> &tabInfo, QWidget *parent = nullptr);
    ~QVTabItemView() override;

    // Shows the spinner until "QVStopTabProgressIndicator" names this tab.
    void manageSpinner();
    bool hasSpinner() const { return m_spinnerRunning; }
    // The right edge meets the bar's right edge.
    bool isLastTab() const;
    bool mouseIsDown() const { return m_mouseIsDown; }
    // The opacity of the content while it fades in.
    double contentOpacity() const { return m_opacity; }
    QFont titleFont() const { return m_titleFont; }
    // Where the spinner is drawn, in the tab's coordinates.
    QRect spinnerRect() const;
    // What a click on an unselected tab does: the pane switches to it.
    void chooseTab();
    void setSelected(bool selected) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void viewDidChangeEffectiveAppearance() override;

private:
    void startSpinnerAnimation();
    void stopSpinner();
    void updateToolTip();
    void paintSpinner(QPainter &painter) const;

    bool m_mouseIsDown = false;
    QString m_title;
    QFont m_titleFont;
    double m_opacity = 0;
    QVariantAnimation *m_fadeIn = nullptr;

    bool m_spinnerRunning = false;
    QColor m_spinnerDotColor;
    QTimer m_spinnerTimer;
    QElapsedTimer m_spinnerClock;
    platform::ObserverToken m_stopToken{};
    bool m_observingStop = false;
};
