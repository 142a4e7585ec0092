#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class QVAddBtnView;
class QVSourceDropView;

// The first-run view shown while no source exists: the add button in its
// drop area, a line of description, and an information button that explains
// how sources are added ("adding_observer_folders").
class QVFirstViewCntrl : public QWidget
{
    Q_OBJECT
public:
    explicit QVFirstViewCntrl(QWidget *parent = nullptr);

    QToolButton *infoBtn() const { return m_infoBtn; }
    QLabel *descriptionFld() const { return m_descriptionFld; }
    QVAddBtnView *addBtnView() const { return m_addBtnView; }
    QVSourceDropView *dropView() const { return m_dropView; }

    void infoAction();

private:
    QToolButton *m_infoBtn;
    QLabel *m_descriptionFld;
    QVSourceDropView *m_dropView;
    QVAddBtnView *m_addBtnView;
};
