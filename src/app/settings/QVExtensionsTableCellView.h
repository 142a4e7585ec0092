#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// One line of excluded extensions: a field of comma-separated tokens and a
// small remove button. The field reports its text when editing ends; Delete
// in an empty field, or the button, asks to remove the line.
class QVExtensionsTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit QVExtensionsTableCellView(QWidget *parent = nullptr);

    QLineEdit *textField() const { return m_textField; }
    QToolButton *removeButton() const { return m_removeButton; }

signals:
    void tokensEdited(QVExtensionsTableCellView *cell, const QString &text);
    void removeRequested(QVExtensionsTableCellView *cell);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_textField;
    QToolButton *m_removeButton;
};
