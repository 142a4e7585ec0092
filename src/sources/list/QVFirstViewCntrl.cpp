/*
 * Builds the first-run view and wires its help button. The add button sits centred inside the drop
 * view, which takes all spare height; the description and the help button follow below it. The
 * drop view is also told about the button, so that its drag handling can animate it.
 */
#include "sources/list/QVFirstViewCntrl.h"

#include "library/interface/QVImageCatalog.h"
#include "library/interface/QVInfoPopover.h"
#include "platform/settings/StringTables.h"
#include "sources/list/QVAddBtnView.h"
#include "sources/list/QVSourceDropView.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

// The button is created with m_dropView as its parent, so m_dropView must stay declared before
// m_addBtnView in the class: members are initialised in declaration order.
QVFirstViewCntrl::QVFirstViewCntrl(QWidget *parent)
    : QWidget(parent), m_infoBtn(new QToolButton(this)), m_descriptionFld(new QLabel(this)),
      m_dropView(new QVSourceDropView(this)), m_addBtnView(new QVAddBtnView(m_dropView))
{
    m_dropView->setAddBtnView(m_addBtnView);
    m_dropView->setAccessibleName(platform::localizedString(QStringLiteral("drop_area")));
    auto *dropLayout = new QVBoxLayout(m_dropView);
    dropLayout->addWidget(m_addBtnView, 0, Qt::AlignCenter);
    m_addBtnView->setMinimumSize(120, 120);

    m_descriptionFld->setTextFormat(Qt::PlainText);
    m_descriptionFld->setWordWrap(true);
    m_descriptionFld->setAlignment(Qt::AlignCenter);
    m_descriptionFld->setText(platform::localizedString(QStringLiteral("first_view_description")));
    m_infoBtn->setText(QStringLiteral("?"));
    // A tool button shows just its icon by default and falls back to the text "?" when the icon is
    // null.
    m_infoBtn->setIcon(QVImageCatalog::templateIconNamed(QStringLiteral("info_14")));
    m_infoBtn->setAccessibleName(platform::localizedString(QStringLiteral("adding_help_button")));
    m_infoBtn->setToolTip(m_infoBtn->accessibleName());
    connect(m_infoBtn, &QToolButton::clicked, this, [this] { infoAction(); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_dropView, 1);
    layout->addWidget(m_descriptionFld);
    layout->addWidget(m_infoBtn, 0, Qt::AlignRight);
}

void QVFirstViewCntrl::infoAction()
{
    // The button's geometry is in the coordinates of its parent, which is this view, so both
    // arguments describe the same place.
    QVInfoPopover::sharedControl()->showPopoverWithView(
        this, m_infoBtn->geometry(), platform::localizedString(QStringLiteral("adding_observer_folders")),
        QVInfoPopover::Edge::MinX);
}
