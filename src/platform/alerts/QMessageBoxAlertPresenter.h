#pragma once

#include "platform/alerts/AlertPresenter.h"

namespace platform {

// Alerts as QMessageBox: application-modal through exec(), or a window-modal
// sheet through open() when the request names a window. The first button is
// the default one; Escape and the close box choose the second button when
// there is one. Answers map by button identity, since Qt orders buttons by
// role for the desktop's style.
class QMessageBoxAlertPresenter : public AlertPresenter
{
public:
    AlertAnswer present(const AlertRequest &request) override;
};

} // namespace platform
