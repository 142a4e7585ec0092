/*
 * Reports edits and removal requests by signals that carry the cell itself, so a receiver with
 * several lines knows which one is meant. It neither splits the text nor removes itself; both are
 * left to the receiver.
 */
#include "app/settings/QVExtensionsTableCellView.h"

#include "platform/settings/StringTables.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

QVExtensionsTableCellView::QVExtensionsTableCellView(QWidget *parent)
    : QWidget(parent), m_textField(new QLineEdit(this)), m_removeButton(new QToolButton(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textField, 1);
    layout->addWidget(m_removeButton);
    m_textField->setAccessibleName(platform::localizedString(QStringLiteral("extensions_line")));
    m_textField->setPlaceholderText(platform::localizedString(QStringLiteral("extensions_hint")));
    // The filter sees a key press before the line edit does, which lets Delete be taken over.
    m_textField->installEventFilter(this);
    m_removeButton->setText(QStringLiteral("\u2212"));
    m_removeButton->setAccessibleName(platform::localizedString(QStringLiteral("remove_row_action")));
    connect(m_textField, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when focus leaves an unchanged field.
        if (m_textField->isModified()) {
            // Cleared before the signal, so that a second editingFinished for the same text, as
            // when focus leaves after Return, reports nothing.
            m_textField->setModified(false);
            emit tokensEdited(this, m_textField->text());
        }
    });
    connect(m_removeButton, &QToolButton::clicked, this, [this] { emit removeRequested(this); });
}

bool QVExtensionsTableCellView::eventFilter(QObject *watched, QEvent *event)
{
    // With text in the field, Delete edits as usual. Backspace has a key code of its own and does
    // not match.
    if (watched == m_textField && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete && m_textField->text().isEmpty()) {
        emit removeRequested(this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
