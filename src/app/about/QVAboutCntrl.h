#pragma once

#include "app/about/QVAboutButton.h"
#include "app/about/QVAboutTextView.h"
#include "app/about/QVAboutWindow.h"
#include "app/about/QVAppNameLogoView.h"
#include "platform/notifications/NoticeFields.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>

// The about window's controller: the drawn logo, the version and build, the
// credit and the acknowledgment button. Made by the application delegate for
// each opening; "aboutDidClose" (object the delegate given, no user info)
// goes out once the window is no longer on screen, whichever way it was
// closed. Main thread.
class QVAboutCntrl : public QObject
{
    Q_OBJECT
public:
    static constexpr char kAboutDidClose[] = "aboutDidClose";

    // delegate: the object of "aboutDidClose".
    explicit QVAboutCntrl(const void *delegate, QObject *parent = nullptr);
    ~QVAboutCntrl() override;

    void showWindow();
    void closeAction();
    void closeAboutWindow() { closeAction(); }
    void acknowledgmentAction();
    void updateTextColor() {}

    // "%@ %@" of the version field filled with the short version and the build.
    static QString versionText();

    bool isPressed() const { return m_isPressed; }
    void setIsPressed(bool pressed) { m_isPressed = pressed; }

    QVAboutWindow *window() const { return m_window; }
    QVAboutButton *splashBtn() const { return m_splashBtn; }
    QVAppNameLogoView *appNameLogo() const { return m_appNameLogo; }
    QLabel *versionFld() const { return m_versionFld; }
    QVAboutTextView *creditTexView() const { return m_creditTexView; }
    QPushButton *closeBtn() const { return m_closeBtn; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const void *m_delegate;
    QPointer<QVAboutWindow> m_window;
    QPointer<QVAboutButton> m_splashBtn;
    QPointer<QVAppNameLogoView> m_appNameLogo;
    QPointer<QLabel> m_versionFld;
    QPointer<QVAboutTextView> m_creditTexView;
    QPointer<QPushButton> m_closeBtn;
    bool m_isPressed = false;
    bool m_closeNoticeSent = false;
};

// Object: the delegate.
struct AboutDidClose : platform::NoPayload
{
    static constexpr QLatin1String kName = platform::noticeName(QVAboutCntrl::kAboutDidClose);
};
