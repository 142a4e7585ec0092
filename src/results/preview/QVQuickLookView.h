#pragma once

#include "platform/quicklook/PreviewView.h"

#include <QPointer>

class QVPreview;

// The live preview of one card: the platform's preview view, with the card as
// its controller; it never takes the keyboard focus (the list keeps it).
class QVQuickLookView : public platform::PreviewView
{
    Q_OBJECT

public:
    explicit QVQuickLookView(QWidget *parent = nullptr);

    QVPreview *controller() const { return m_controller; }
    void setController(QVPreview *controller) { m_controller = controller; }

private:
    QPointer<QVPreview> m_controller;
};
