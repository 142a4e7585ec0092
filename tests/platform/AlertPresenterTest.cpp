#include "platform/alerts/AlertPresenter.h"
#include "platform/alerts/QMessageBoxAlertPresenter.h"
#include "platform/alerts/RecordingAlertPresenter.h"
#include "ModalAlertDriver.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;
using testenv::ModalAlertDriver;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

AlertRequest threeButtons()
{
    AlertRequest request;
    request.style = AlertStyle::Informational;
    request.title = s("Remove the folder?");
    request.informativeText = s("It cannot be undone.");
    request.buttons = {s("Remove"), s("Keep"), s("Later")};
    request.checkBoxTitle = s("Do not ask again");
    return request;
}

} // namespace

TEST(QMessageBoxAlertPresenterTest, AnswersByButtonIdentity)
{
    QMessageBoxAlertPresenter presenter;
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const AlertRequest request = threeButtons();
        QString defaultTitle, checkTitle, text, informative;
        int buttonCount = 0;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAlertDriver user([&](QMessageBox *box) {
            defaultTitle = box->defaultButton() ? box->defaultButton()->text() : QString();
            checkTitle = box->checkBox() ? box->checkBox()->text() : QString();
            text = box->text();
            informative = box->informativeText();
            icon = box->icon();
            buttonCount = int(box->buttons().size());
            if (index == 1)
                box->checkBox()->setChecked(true);
            ModalAlertDriver::buttonTitled(box, request.buttons.at(index))->click();
        });
        const AlertAnswer answer = presenter.present(request);
        EXPECT_EQ(user.handled(), 1);
        EXPECT_EQ(answer.button, kAlertFirstButtonReturn + index);
        EXPECT_EQ(answer.checkBoxOn, index == 1);
        EXPECT_EQ(defaultTitle, s("Remove")) << "the first button is the default one";
        EXPECT_EQ(checkTitle, s("Do not ask again"));
        EXPECT_EQ(text, request.title);
        EXPECT_EQ(informative, request.informativeText);
        EXPECT_EQ(icon, QMessageBox::Information);
        EXPECT_EQ(buttonCount, 3);
    }
}

TEST(QMessageBoxAlertPresenterTest, EmptyTitlesGiveNoButtonAndEscapeDeclines)
{
    QMessageBoxAlertPresenter presenter;
    struct Case
    {
        const char *name;
        QStringList buttons;
        int expectedButtons;
        qint64 escapeAnswer;
    };
    const Case cases[] = {
        {"two choices", {s("Allow"), s("Don't allow"), QString()}, 2, kAlertSecondButtonReturn},
        {"no titles: a single OK", {}, 1, kAlertFirstButtonReturn},
        {"empty titles only", {QString(), QString(), QString()}, 1, kAlertFirstButtonReturn},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AlertRequest request;
        request.title = s("Question");
        request.buttons = c.buttons;
        int buttonCount = 0;
        bool hasCheckBox = true;
        ModalAlertDriver user([&](QMessageBox *box) {
            buttonCount = int(box->buttons().size());
            hasCheckBox = box->checkBox() != nullptr;
            QTest::keyClick(box, Qt::Key_Escape);
        });
        const AlertAnswer answer = presenter.present(request);
        EXPECT_EQ(buttonCount, c.expectedButtons);
        EXPECT_FALSE(hasCheckBox);
        EXPECT_EQ(answer.button, c.escapeAnswer);
        EXPECT_FALSE(answer.checkBoxOn);
    }
}

TEST(QMessageBoxAlertPresenterTest, SheetOnAWindowReturnsAtOnce)
{
    QWidget window;
    window.show();
    AlertRequest request = threeButtons();
    request.window = &window;
    QMessageBoxAlertPresenter presenter;
    presenter.present(request); // returns without anyone answering
    auto *sheet = window.findChild<QMessageBox *>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    QPointer<QMessageBox> guard(sheet);
    ModalAlertDriver::buttonTitled(sheet, s("Keep"))->click();
    EXPECT_TRUE(testenv::waitFor([&] { return guard.isNull(); })) << "the sheet deletes itself when closed";
}

TEST(AlertPresenterTest, WorkerWaitsForTheAnswerGivenOnTheMainThread)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    setCurrentAlertPresenter(recorder);
    recorder->enqueueAnswer(kAlertThirdButtonReturn, true);

    std::atomic<bool> done{false};
    AlertAnswer answer;
    std::thread worker([&] {
        AlertRequest request = threeButtons();
        answer = presentAlert(request);
        done = true;
    });
    EXPECT_TRUE(testenv::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(answer.button, kAlertThirdButtonReturn);
    EXPECT_TRUE(answer.checkBoxOn);
    EXPECT_EQ(recorder->requestCount(), 1);
    EXPECT_TRUE(recorder->allOnMainThread());
}

TEST(AlertPresenterTest, MainThreadCallIsServedDirectly)
{
    auto recorder = std::make_shared<RecordingAlertPresenter>();
    setCurrentAlertPresenter(recorder);
    recorder->enqueueAnswer(kAlertSecondButtonReturn);
    // No event loop runs here: a queued hop to ourselves would never return.
    EXPECT_EQ(presentAlert(threeButtons()).button, kAlertSecondButtonReturn);
    EXPECT_EQ(recorder->requestCount(), 1);
}
