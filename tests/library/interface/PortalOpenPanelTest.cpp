/*
 * Runs the portal-based folder chooser against a fake portal on a private D-Bus daemon. The
 * panel's call travels through the daemon to the fake, which replies with a request path and later
 * sends the Response signal there; the panel turns that into its own response and URLs. Panel and
 * fake share one thread but have separate connections, so an answer gets through only while events
 * are processed. The last tests need no bus: they pass answers straight to the conversion and
 * check which panel is picked.
 */
#include "TestEnv.h"

#include "library/interface/FileDialogOpenPanel.h"
#include "library/interface/PortalOpenPanel.h"
#include "library/interface/QVOpenPanelDialog.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}
QUrl fileUrl(const char *path)
{
    return QUrl::fromLocalFile(s(path));
}

// The file chooser of a desktop portal, as far as the panel uses it: it
// records the request and answers through the request object, or fails the
// call as a portal without a file-chooser back end does.
class FakeFileChooser : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    // Sent with the Response signal: 0 is a choice, 1 a cancel, 2 another end.
    uint response = 0;
    QStringList uris;
    bool fail = false;
    QString parentWindow, title;
    QVariantMap options;
    int calls = 0;

public Q_SLOTS:
    // The slot's name and parameter types, with the interface name in the class info, are what the
    // panel calls over D-Bus, so changing one of them makes the call fail. The return value is
    // sent as the reply.
    QDBusObjectPath OpenFile(const QString &parent, const QString &dialogTitle, const QVariantMap &portalOptions)
    {
        // Counted before the failure branch, so a refused call shows up as well.
        ++calls;
        parentWindow = parent;
        title = dialogTitle;
        options = portalOptions;
        if (fail) {
            // Once an error reply has been sent, the returned value is not sent.
            sendErrorReply(QDBusError::UnknownMethod, s("No such interface"));
            return {};
        }
        // The request path is built from the caller's unique name and its token, so the caller can
        // work it out before the reply: :1.5 loses the colon and becomes 1_5, giving request/1_5/
        // and the token.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = s("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')
                             + portalOptions.value(s("handle_token")).toString();
        // connection() and message() are valid only during the call, so the later signal works on
        // copies.
        QDBusConnection bus = connection();
        const uint code = response;
        const QStringList answer = uris;
        // The user answers later, after the call has returned.
        QTimer::singleShot(0, [bus, path, code, answer]() mutable {
            QDBusMessage signal = QDBusMessage::createSignal(path, s("org.freedesktop.portal.Request"), s("Response"));
            signal << code << QVariantMap{{s("uris"), answer}};
            bus.send(signal);
        });
        return QDBusObjectPath(path);
    }
};

// A private session bus with the fake portal on a connection of its own.
class PortalOpenPanelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // With --nofork the daemon stays the process that QProcess started, so kill() reaches it;
        // --print-address=1 writes the address to standard output, where it is read below.
        daemon.start(s("dbus-daemon"), {s("--session"), s("--nofork"), s("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon (package dbus-daemon) is needed";
        ASSERT_TRUE(testenv::waitFor([&] { return daemon.canReadLine(); }));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        QDBusConnection portal = QDBusConnection::connectToBus(address, s("fake-portal"));
        ASSERT_TRUE(portal.isConnected());
        ASSERT_TRUE(portal.registerService(s("org.freedesktop.portal.Desktop")));
        ASSERT_TRUE(
            portal.registerObject(s("/org/freedesktop/portal/desktop"), &chooser, QDBusConnection::ExportAllSlots));
    }
    void TearDown() override
    {
        // Connection names are global to the process. Left open, they would hand the next test a
        // connection to this daemon, which is about to be killed.
        QDBusConnection::disconnectFromBus(s("fake-portal"));
        QDBusConnection::disconnectFromBus(s("panel"));
        daemon.kill();
        daemon.waitForFinished(5000);
    }

    QDBusConnection panelBus() { return QDBusConnection::connectToBus(address, s("panel")); }

    // Runs a panel as a sheet of no window and answers its response, or -1.
    int runSheet(PortalOpenPanel &panel)
    {
        // Stands for no answer yet, and is what comes back when the wait runs out.
        int answer = -1;
        panel.beginSheet(nullptr, [&answer](int response) { answer = response; });
        testenv::waitFor([&] { return answer != -1; });
        return answer;
    }

    QProcess daemon;
    QString address;
    FakeFileChooser chooser;
};

} // namespace

TEST_F(PortalOpenPanelTest, ThePortalIsAskedForFoldersAndItsChoiceComesBack)
{
    chooser.uris = {s("file:///home/ann/Photos"), s("file:///media/ann/USB/Old%20Pictures")};
    PortalOpenPanel panel(panelBus());
    OpenPanelOptions options;
    options.multiple = true;
    options.message = s("Choose the folders");
    options.startDir = fileUrl("/home/ann");
    panel.setOptions(options);
    EXPECT_EQ(runSheet(panel), kOpenPanelOKResponse);
    // The portal's URIs are percent-encoded: Old%20Pictures has to arrive as the folder Old
    // Pictures.
    EXPECT_EQ(panel.urls(), (QList<QUrl>{fileUrl("/home/ann/Photos"), fileUrl("/media/ann/USB/Old Pictures")}));
    EXPECT_EQ(chooser.calls, 1);
    EXPECT_EQ(chooser.title, s("Choose the folders"));
    EXPECT_EQ(chooser.parentWindow, QString());
    EXPECT_EQ(chooser.options.value(s("directory")), QVariant(true));
    EXPECT_EQ(chooser.options.value(s("multiple")), QVariant(true));
    EXPECT_EQ(chooser.options.value(s("modal")), QVariant(true));
    // The folder goes as bytes with a closing null: 9 characters and the null make 10. The length
    // is given because QByteArray would otherwise stop at the null.
    EXPECT_EQ(chooser.options.value(s("current_folder")).toByteArray(), QByteArray("/home/ann\0", 10));
}

TEST_F(PortalOpenPanelTest, ACancelAtThePortalIsACancel)
{
    chooser.response = 1;
    // A cancel that still carries a URI, so the response code has to decide and not the list.
    chooser.uris = {s("file:///home/ann/Photos")};
    PortalOpenPanel panel(panelBus());
    panel.setOptions(OpenPanelOptions{});
    EXPECT_EQ(runSheet(panel), kOpenPanelCancelResponse);
    EXPECT_TRUE(panel.urls().isEmpty());
}

TEST_F(PortalOpenPanelTest, RunModalWaitsForTheAnswer)
{
    chooser.uris = {s("file:///srv/photos")};
    PortalOpenPanel panel(panelBus());
    panel.setOptions(OpenPanelOptions{});
    // The fake answers from a timer in this same thread, so runModal() must keep events running
    // while it waits; a plain block would never end.
    EXPECT_EQ(panel.runModal(), kOpenPanelOKResponse);
    EXPECT_EQ(panel.urls(), QList<QUrl>{fileUrl("/srv/photos")});
}

TEST_F(PortalOpenPanelTest, APortalWithoutAFileChooserGivesQtsDialog)
{
    chooser.fail = true;
    PortalOpenPanel panel(panelBus());
    panel.setOptions(OpenPanelOptions{});
    int answer = -1;
    panel.beginSheet(nullptr, [&answer](int response) { answer = response; });
    QVOpenPanelDialog *dialog = nullptr;
    // The fallback dialog is looked up among the application's visible top-level widgets.
    // Rejecting it must reach the callback that was given to the panel.
    ASSERT_TRUE(testenv::waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QVOpenPanelDialog *>(w); d && d->isVisible())
                dialog = d;
        return dialog != nullptr;
    }));
    EXPECT_EQ(chooser.calls, 1);
    dialog->reject();
    ASSERT_TRUE(testenv::waitFor([&] { return answer != -1; }));
    EXPECT_EQ(answer, kOpenPanelCancelResponse);
}

TEST(PortalOpenPanelAnswerTest, OnlyLocalItemsTheCallerAcceptsAreChosen)
{
    // The web address is dropped in each case, since it names no local item, and the order of the
    // rest is kept. The filter takes out secret as well, and without multiple the first remaining
    // item is the answer.
    const QStringList uris = {s("file:///home/ann/Photos"), s("https://example.org/album"),
                              s("file:///home/ann/secret"), s("file:///home/ann/Music")};
    const auto noSecrets = [](const QUrl &url) { return !url.path().contains(s("secret")); };
    const struct
    {
        const char *what;
        uint response;
        bool multiple;
        bool filtered;
        QList<QUrl> urls;
    } cases[] = {
        {"all local ones",
         0,
         true,
         false,
         {fileUrl("/home/ann/Photos"), fileUrl("/home/ann/secret"), fileUrl("/home/ann/Music")}},
        {"the caller's filter", 0, true, true, {fileUrl("/home/ann/Photos"), fileUrl("/home/ann/Music")}},
        {"the first alone", 0, false, false, {fileUrl("/home/ann/Photos")}},
        {"cancelled", 1, true, false, {}},
        {"ended otherwise", 2, true, false, {}},
    };
    for (const auto &c : cases) {
        OpenPanelOptions options;
        options.multiple = c.multiple;
        if (c.filtered)
            options.filter = noSecrets;
        EXPECT_EQ(PortalOpenPanel::urlsFromResponse(c.response, {{s("uris"), uris}}, options), c.urls) << c.what;
    }
}

TEST(PortalOpenPanelAnswerTest, WithoutADesktopTheQtDialogIsUsed)
{
    // The tests' offscreen platform stands for a session without a desktop.
    OpenPanelOptions folders;
    EXPECT_FALSE(PortalOpenPanel::isAvailable());
    EXPECT_TRUE(std::dynamic_pointer_cast<FileDialogOpenPanel>(PortalOpenPanel::forOptions(folders)));
}

#include "PortalOpenPanelTest.moc"
