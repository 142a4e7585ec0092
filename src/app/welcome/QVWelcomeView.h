#pragma once

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

// A page of the welcome window: its text in a grey that stays readable in
// either appearance (0.867 dark, 0.333 light). Links in the text are never
// followed by the view.
class QVWelcomeView : public QWidget
{
    Q_OBJECT
public:
    explicit QVWelcomeView(QWidget *parent = nullptr);

    QTextBrowser *textView() const { return m_textView; }
    static QColor textColor();
    void updateTextColor();

protected:
    void changeEvent(QEvent *event) override;

private:
    QPointer<QTextBrowser> m_textView;
};
