#pragma once

#include <QWidget>

// The plain background behind the column of preview cards.
class QVItemPreviewBackgroundView : public QWidget
{
    Q_OBJECT

public:
    explicit QVItemPreviewBackgroundView(QWidget *parent = nullptr);
};
