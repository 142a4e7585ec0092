#include "platform/alerts/QMessageBoxAlertPresenter.h"

#include "platform/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include <memory>

namespace platform {

namespace {

QMessageBox::Icon iconOf(AlertStyle style)
{
    switch (style) {
    case AlertStyle::Informational:
        return QMessageBox::Information;
    case AlertStyle::Critical:
        return QMessageBox::Critical;
    case AlertStyle::Warning:
        break;
    }
    return QMessageBox::Warning;
}

// Roles only place the buttons; the answer comes from the button itself.
QMessageBox::ButtonRole roleOf(int index)
{
    switch (index) {
    case 0:
        return QMessageBox::AcceptRole;
    case 1:
        return QMessageBox::RejectRole;
    default:
        return QMessageBox::ActionRole;
    }
}

} // namespace

AlertAnswer QMessageBoxAlertPresenter::present(const AlertRequest &request)
{
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread()) {
        // Widgets live on the main thread only.
        AlertAnswer answer;
        runAlertStepOnMain([&] { answer = present(request); });
        return answer;
    }

    auto *box = new QMessageBox(iconOf(request.style), QApplication::applicationDisplayName(), request.title,
                                QMessageBox::NoButton, request.window.data());
    box->setInformativeText(request.informativeText);

    QHash<QAbstractButton *, qint64> codes;
    QPushButton *first = nullptr;
    QPushButton *second = nullptr;
    for (int i = 0; i < request.buttons.size() && i < 3; ++i) {
        if (request.buttons.at(i).isEmpty())
            continue;
        QPushButton *button = box->addButton(request.buttons.at(i), roleOf(i));
        codes.insert(button, kAlertFirstButtonReturn + i);
        if (i == 0)
            first = button;
        else if (i == 1)
            second = button;
    }
    if (codes.isEmpty()) {
        first = box->addButton(QMessageBox::Ok);
        codes.insert(first, kAlertFirstButtonReturn);
    }
    if (first)
        box->setDefaultButton(first);
    box->setEscapeButton(second ? static_cast<QAbstractButton *>(second) : static_cast<QAbstractButton *>(first));

    QCheckBox *checkBox = nullptr;
    if (!request.checkBoxTitle.isEmpty()) {
        checkBox = new QCheckBox(request.checkBoxTitle);
        box->setCheckBox(checkBox); // the box owns it
    }

    if (request.window) {
        // A sheet: shown on its window and left to close by itself; its answer is not used.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return AlertAnswer();
    }

    std::unique_ptr<QMessageBox> owner(box);
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    AlertAnswer answer;
    QAbstractButton *clicked = box->clickedButton();
    if (!clicked)
        clicked = box->escapeButton();
    answer.button = codes.value(clicked, kAlertFirstButtonReturn);
    answer.checkBoxOn = checkBox && checkBox->isChecked();
    return answer;
}

} // namespace platform
