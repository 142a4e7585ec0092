#include "library/interface/FileDialogOpenPanel.h"

#include "library/interface/QVOpenPanelDialog.h"

FileDialogOpenPanel::~FileDialogOpenPanel()
{
    // Possibly inside the dialog's own finished signal.
    if (m_dialog)
        m_dialog->deleteLater();
}

void FileDialogOpenPanel::setOptions(const OpenPanelOptions &options)
{
    m_options = options;
}

int FileDialogOpenPanel::runModal()
{
    QVOpenPanelDialog dialog(nullptr, m_options);
    dialog.setWindowModality(Qt::ApplicationModal);
    const bool chose = dialog.exec() == QDialog::Accepted;
    m_urls = chose ? dialog.chosenURLs() : QList<QUrl>();
    return chose ? kOpenPanelOKResponse : kOpenPanelCancelResponse;
}

void FileDialogOpenPanel::beginSheet(QWidget *window, Completion completion)
{
    m_completion = std::move(completion);
    m_dialog = new QVOpenPanelDialog(window, m_options);
    m_dialog->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QVOpenPanelDialog *dialog = m_dialog;
    QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog](int result) {
        const bool chose = result == QDialog::Accepted;
        m_urls = chose ? dialog->chosenURLs() : QList<QUrl>();
        // Moved out first: the completion may release this panel.
        Completion completion = std::move(m_completion);
        m_completion = nullptr;
        if (completion)
            completion(chose ? kOpenPanelOKResponse : kOpenPanelCancelResponse);
    });
    // A window closed under its sheet takes the dialog with it: the caller
    // still gets its answer, a cancel.
    std::weak_ptr<int> alive = m_alive;
    QObject::connect(dialog, &QObject::destroyed, [this, alive] {
        if (!alive.lock())
            return;
        // The dialog is half destroyed: never touched through the pointer again.
        m_dialog.clear();
        if (!m_completion)
            return;
        m_urls.clear();
        Completion completion = std::move(m_completion);
        m_completion = nullptr;
        completion(kOpenPanelCancelResponse);
    });
    dialog->open();
}

void FileDialogOpenPanel::orderOut()
{
    if (m_dialog)
        m_dialog->hide();
}
