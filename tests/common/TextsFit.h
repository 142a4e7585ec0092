#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace testenv {

// The application's font at another point size for one test; the old font
// comes back at the end.
class ScopedApplicationFont
{
public:
    explicit ScopedApplicationFont(qreal pointSize) : m_old(QApplication::font())
    {
        QFont font = m_old;
        font.setPointSizeF(pointSize);
        QApplication::setFont(font);
    }
    ~ScopedApplicationFont() { QApplication::setFont(m_old); }
    ScopedApplicationFont(const ScopedApplicationFont &) = delete;
    ScopedApplicationFont &operator=(const ScopedApplicationFont &) = delete;

private:
    QFont m_old;
};

// Whether the widget's whole rectangle is seen inside each of its parents up
// to root (a parent smaller than its child cuts it).
inline bool insideItsParents(const QWidget *widget, const QWidget *root)
{
    QRect rect = widget->rect();
    for (const QWidget *child = widget; child != root && child->parentWidget(); child = child->parentWidget()) {
        rect.translate(child->pos());
        if (!child->parentWidget()->rect().contains(rect))
            return false;
    }
    return true;
}

// Every label and button shown below root has the room its text asks for: a
// word-wrapped label the height for its width, any other one its size hint,
// and each lies within its parents. Names the ones that do not.
inline ::testing::AssertionResult textsFit(const QWidget *root)
{
    QStringList cut;
    const auto describe = [](const QWidget *widget, const QString &text, QSize has, QSize needs) {
        return QStringLiteral("%1 \"%2\" is %3x%4, needs %5x%6")
            .arg(QString::fromLatin1(widget->metaObject()->className()), text)
            .arg(has.width())
            .arg(has.height())
            .arg(needs.width())
            .arg(needs.height());
    };
    for (const QWidget *widget : root->findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(root))
            continue;
        QString text;
        QSize needs;
        if (const auto *label = qobject_cast<const QLabel *>(widget)) {
            if (label->text().isEmpty())
                continue;
            text = label->text();
            needs = label->wordWrap() ? QSize(label->minimumSizeHint().width(), label->heightForWidth(label->width()))
                                      : label->sizeHint();
        } else if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
            if (button->text().isEmpty())
                continue;
            text = button->text();
            // A button of fixed size (a "?" square) only needs room for its text.
            const QFontMetrics metrics = button->fontMetrics();
            needs = button->minimumSize() == button->maximumSize()
                        ? QSize(metrics.horizontalAdvance(text) + 4, metrics.height())
                        : button->sizeHint();
        } else {
            continue;
        }
        if (widget->width() < needs.width() || widget->height() < needs.height())
            cut << describe(widget, text, widget->size(), needs);
        else if (!insideItsParents(widget, root))
            cut << QStringLiteral("\"%1\" lies partly outside its parents").arg(text);
    }
    if (cut.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << cut.join(QStringLiteral("; ")).toStdString();
}

} // namespace testenv
