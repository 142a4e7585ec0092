#include "platform/alerts/QMessageBoxAlertPresenter.h"

#include "platform/Log.h"
#include "platform/PathBytes.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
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

} // namespace

QPixmap QMessageBoxAlertPresenter::flatIcon(AlertStyle style, int side, qreal ratio)
{
    // Drawn, not scaled: sharp at any scale, flat as the program's own pictures.
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const qreal s = side;
    const qreal stroke = s * 0.1;
    if (style == AlertStyle::Warning) {
        QPainterPath triangle;
        triangle.moveTo(s / 2, s * 0.08);
        triangle.lineTo(s * 0.96, s * 0.9);
        triangle.lineTo(s * 0.04, s * 0.9);
        triangle.closeSubpath();
        painter.setPen(QPen(QColor(0xf0, 0xa3, 0x0a), s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(QColor(0xf0, 0xa3, 0x0a));
        painter.drawPath(triangle);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(s / 2 - stroke / 2, s * 0.34, stroke, s * 0.3), stroke / 2, stroke / 2);
        painter.drawEllipse(QPointF(s / 2, s * 0.76), stroke * 0.6, stroke * 0.6);
        return pixmap;
    }
    const bool critical = style == AlertStyle::Critical;
    painter.setBrush(critical ? QColor(0xd9, 0x3a, 0x3a) : QColor(0x2f, 0x7f, 0xd6));
    painter.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    painter.setBrush(Qt::white);
    if (critical) {
        painter.drawRoundedRect(QRectF(s / 2 - stroke / 2, s * 0.24, stroke, s * 0.34), stroke / 2, stroke / 2);
        painter.drawEllipse(QPointF(s / 2, s * 0.72), stroke * 0.6, stroke * 0.6);
    } else {
        painter.drawEllipse(QPointF(s / 2, s * 0.28), stroke * 0.6, stroke * 0.6);
        painter.drawRoundedRect(QRectF(s / 2 - stroke / 2, s * 0.42, stroke, s * 0.34), stroke / 2, stroke / 2);
    }
    return pixmap;
}

namespace {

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
    // A file name that is not UTF-8 reads "\xE9" in any alert, whoever made
    // the text.
    box->setText(displayedPath(request.title));
    // The style's pictures are small bitmaps: the label shows a drawn one
    // (the box keeps its icon, which screen readers and sounds go by).
    if (auto *icon = box->findChild<QLabel *>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setPixmap(flatIcon(request.style, kIconSide, box->devicePixelRatioF()));
    // Bold by its font, not by markup: the text is plain.
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    box->setInformativeText(displayedPath(request.informativeText));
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
