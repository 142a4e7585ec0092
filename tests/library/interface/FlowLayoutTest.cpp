#include "library/interface/QVFlowLayout.h"

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A band of buttons never cuts a title: where one row does not hold them
// all they wrap, each keeping the width its title needs, the label in the
// middle takes the room left, and what comes after it ends at the right.
TEST(FlowLayoutTest, ButtonsWrapInsteadOfCuttingTheirTitlesAndTheLabelTakesTheRoomLeft)
{
    QWidget band;
    auto *layout = new QVFlowLayout(&band);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    std::vector<QPushButton *> buttons;
    for (const char *title : {"Mark Default", "Show Accepted", "Accept Marked"}) {
        buttons.push_back(new QPushButton(QString::fromLatin1(title), &band));
        layout->addWidget(buttons.back());
    }
    auto *message = new QLabel(&band);
    layout->addWidget(message);
    layout->setStretchWidget(message);
    for (const char *title : {"Open in Brindle…", "Remove Marked…"}) {
        buttons.push_back(new QPushButton(QString::fromLatin1(title), &band));
        layout->addWidget(buttons.back());
    }
    const int oneRow = layout->sizeHint().width();
    const struct
    {
        int width;
        int rows;
    } cases[] = {{oneRow + 200, 1}, {oneRow, 1}, {oneRow - 1, 2}, {layout->minimumSize().width(), 5}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        const int height = layout->heightForWidth(c.width);
        band.resize(c.width, height);
        layout->setGeometry(QRect(0, 0, c.width, height));
        EXPECT_EQ(layout->rowCount(), c.rows);
        for (QPushButton *button : buttons) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            EXPECT_LE(button->geometry().right(), c.width - 1) << button->text().toStdString();
        }
        if (c.rows == 1) {
            EXPECT_EQ(buttons.back()->geometry().right(), c.width - 1) << "the last one ends at the right";
            EXPECT_EQ(message->width(), c.width - oneRow + message->minimumSizeHint().width());
        }
        EXPECT_GE(height, c.rows * buttons.front()->sizeHint().height());
    }
    // Two rows: the row after the label's ends at the right too.
    const int width = oneRow - 1;
    layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
    EXPECT_EQ(buttons.back()->geometry().right(), width - 1);
}

} // namespace
