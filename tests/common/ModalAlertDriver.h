#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace testenv {

// Plays the user in front of modal message boxes. A modal box runs its own
// event loop, so a test cannot wait for it and then act: this driver's timer
// fires inside that loop, finds the active modal QMessageBox and hands each
// newly opened one to act (which typically ticks the box and clicks a button).
class ModalAlertDriver
{
public:
    explicit ModalAlertDriver(std::function<void(QMessageBox *)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start(5);
    }

    int handled() const { return m_handled; }

    static QAbstractButton *buttonTitled(QMessageBox *box, const QString &title)
    {
        for (QAbstractButton *button : box->buttons())
            if (button->text().remove(QLatin1Char('&')) == title)
                return button;
        return nullptr;
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == m_last.data())
            return;
        m_last = box;
        ++m_handled;
        m_act(box);
    }

    std::function<void(QMessageBox *)> m_act;
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
    int m_handled = 0;
};

} // namespace testenv
