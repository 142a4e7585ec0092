#pragma once

#include <QWidget>

class QProgressBar;

// The busy overlay: its spinner turns only while the overlay is visible.
class QVWorkingProgressView : public QWidget
{
    Q_OBJECT

public:
    explicit QVWorkingProgressView(QWidget *parent = nullptr);
    QProgressBar *spinner() const { return m_spinner; }
    bool isSpinning() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QProgressBar *m_spinner = nullptr;
};
