/*
 * A plain wrapper widget that owns one inner box and hands it out for others to fill.
 */
#pragma once

#include <QWidget>

class QVResultBackView;

// The container of the no-duplicates box.
class QVNoDupeToShowBackView : public QWidget
{
    Q_OBJECT

public:
    explicit QVNoDupeToShowBackView(QWidget *parent = nullptr);
    QVResultBackView *backView() const { return m_backView; }

private:
    QVResultBackView *m_backView = nullptr;
};
