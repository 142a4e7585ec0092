#pragma once

#include <QTextBrowser>

// A text of the about window that never takes a click, so the window can be
// dragged by any point; its whole text in the grey of the appearance.
class QVAboutTextView : public QTextBrowser
{
    Q_OBJECT
public:
    explicit QVAboutTextView(QWidget *parent = nullptr);

    // Plain texts, escaped: the credit, then the name in bold, centred.
    void setCredit(const QString &credit, const QString &name);
    void updateTextColor();

protected:
    void changeEvent(QEvent *event) override;
};
