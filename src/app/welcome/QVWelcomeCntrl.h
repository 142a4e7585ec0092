#pragma once

#include "app/welcome/QVWelcomeView.h"
#include "app/welcome/QVWelcomeWindow.h"
#include "library/interface/QVGradientBackView.h"
#include "platform/notifications/NoticeFields.h"

#include <QCheckBox>
#include <QLabel>
#include <QObject>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPushButton>

#include <functional>
#include <vector>

// The welcome window: five pages that slide sideways, a page counter, the
// previous and next buttons (tag 1 forward, others back), the start-using
// and newsletter buttons and the launch-at-login box. Made by the application
// delegate for each showing; every close posts "welcomeDidClose" (object
// the delegate given); reaching page 2 while "is_first_run" is YES posts
// "openForThefirstTime" (object the bundle identifier) once the slide ended.
// Main thread.
class QVWelcomeCntrl : public QObject
{
    Q_OBJECT
public:
    static constexpr char kWelcomeDidClose[] = "welcomeDidClose";
    static constexpr char kOpenForThefirstTime[] = "openForThefirstTime";
    static constexpr int kPageCount = 5;
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 420;

    explicit QVWelcomeCntrl(const void *delegate, QObject *parent = nullptr);
    ~QVWelcomeCntrl() override;

    // What the newsletter button asks of the application delegate.
    std::function<void()> subscribeNewsletter;

    // Whether the desktop shows the tray icon (the default) or only the
    // window: page 2 says which.
    void setHasTray(bool hasTray);
    bool hasTray() const { return m_hasTray; }
    void showWindow();
    void navAction(int tag);
    void usingAction();
    void subscribeAction();

    int currIndex() const { return m_currIndex; }
    QVWelcomeWindow *window() const { return m_window; }
    const std::vector<QPointer<QVWelcomeView>> &views() const { return m_views; }
    QPushButton *prevBtn() const { return m_prevBtn; }
    QPushButton *nextBtn() const { return m_nextBtn; }
    QLabel *navInfoFld() const { return m_navInfoFld; }
    QPushButton *startUsingBtn() const { return m_startUsingBtn; }
    QPushButton *subscribeBtn() const { return m_subscribeBtn; }
    QCheckBox *launchAtLoginBtn() const { return m_launchAtLoginBtn; }

    // The frames of a slide: the target page at x = 0, the leaving one a
    // width away (left going forward, right going back).
    static std::pair<QRect, QRect> rectoForFromView(const QRect &to, bool backward);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The window's size for its texts in the current fonts: the navigation
    // row's size hint and the tallest page, never below kWidth x kHeight.
    QSize contentSize() const;

private:
    void fitToContent();
    void setPageTexts();
    void setNavInfo();
    void slideEnded();

    const void *m_delegate;
    QPointer<QVWelcomeWindow> m_window;
    QPointer<QVGradientBackView> m_gradientBackView;
    QPointer<QWidget> m_mainBackView;
    QPointer<QWidget> m_navView;
    QPointer<QPushButton> m_prevBtn;
    QPointer<QPushButton> m_nextBtn;
    QPointer<QLabel> m_navInfoFld;
    QPointer<QPushButton> m_startUsingBtn;
    QPointer<QPushButton> m_subscribeBtn;
    QPointer<QCheckBox> m_launchAtLoginBtn;
    std::vector<QPointer<QVWelcomeView>> m_views;
    QPointer<QParallelAnimationGroup> m_slide;
    int m_currIndex = 0;
    bool m_hasTray = true;
};

// Object: the delegate.
struct WelcomeDidClose : platform::NoPayload
{
    static constexpr QLatin1String kName = platform::noticeName(QVWelcomeCntrl::kWelcomeDidClose);
};
// Object: the bundle identifier.
struct OpenForThefirstTime : platform::NoPayload
{
    static constexpr QLatin1String kName = platform::noticeName(QVWelcomeCntrl::kOpenForThefirstTime);
};
