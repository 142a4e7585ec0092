#pragma once

#include "platform/alerts/AlertPresenter.h"

#include <QPixmap>

namespace platform {

// Alerts as QMessageBox: application-modal, or a window-modal sheet when the
// request names a window; either is opened without a nested event loop, and
// the answer is handed on when the box closes. The first button is the default
// one; Escape and the close box choose the second button when there is one.
// Answers map by button identity, since Qt orders buttons by role for the
// desktop's style. Every text is shown as plain text: titles and messages
// carry file names, which may look like markup.
class QMessageBoxAlertPresenter : public AlertPresenter
{
public:
    static constexpr int kIconSide = 48;

    void open(const AlertRequest &request, Answered answered) override;

    // The alert's picture for its style, side points square at the ratio.
    static QPixmap flatIcon(AlertStyle style, int side, qreal ratio);
};

} // namespace platform
