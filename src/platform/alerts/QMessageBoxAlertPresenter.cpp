#include "platform/alerts/QMessageBoxAlertPresenter.h"

#include "platform/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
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

void QMessageBoxAlertPresenter::open(const AlertRequest &request, Answered answered)
{
    auto *box = new QMessageBox(iconOf(request.style), QApplication::applicationDisplayName(), QString(),
                                QMessageBox::NoButton, request.window.data());
    box->setTextFormat(Qt::PlainText);
    box->setText(request.title);
    // Bold by its font, not by markup: the text is plain.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    box->setInformativeText(request.informativeText);
    // QMessageBox offers no format for the informative text; its label is told directly.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);

    auto codes = std::make_shared<QHash<QAbstractButton *, qint64>>();
    QPushButton *first = nullptr;
    QPushButton *second = nullptr;
    for (int i = 0; i < request.buttons.size() && i < 3; ++i) {
        if (request.buttons.at(i).isEmpty())
            continue;
        QPushButton *button = box->addButton(request.buttons.at(i), roleOf(i));
        codes->insert(button, kAlertFirstButtonReturn + i);
        if (i == 0)
            first = button;
        else if (i == 1)
            second = button;
    }
    if (codes->isEmpty()) {
        first = box->addButton(QMessageBox::Ok);
        codes->insert(first, kAlertFirstButtonReturn);
    }
    if (first)
        box->setDefaultButton(first);
    box->setEscapeButton(second ? static_cast<QAbstractButton *>(second) : static_cast<QAbstractButton *>(first));

    QCheckBox *checkBox = nullptr;
    if (!request.checkBoxTitle.isEmpty()) {
        checkBox = new QCheckBox(request.checkBoxTitle);
        box->setCheckBox(checkBox); // the box owns it
    }
    box->setAttribute(Qt::WA_DeleteOnClose);

    if (request.window) {
        // A sheet: shown on its window and left to close by itself; its answer is not used.
        box->setWindowModality(Qt::WindowModal);
        box->open();
        answered(AlertAnswer());
        return;
    }

    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QDialog::finished, box, [box, codes, checkBox, answered = std::move(answered)] {
        AlertAnswer answer;
        QAbstractButton *clicked = box->clickedButton();
        if (!clicked)
            clicked = box->escapeButton();
        answer.button = codes->value(clicked, kAlertFirstButtonReturn);
        answer.checkBoxOn = checkBox && checkBox->isChecked();
        answered(answer);
    });
    box->open();
}

} // namespace platform
