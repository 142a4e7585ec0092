#pragma once

#include "library/interface/OpenPanel.h"

#include <QFileDialog>

// The open panel's dialog: Qt's own (non-native) file dialog, set up so that
// folders and files can be chosen together, several at once, and a library
// folder (a *.photoslibrary, ...) is chosen as a whole instead of entered.
// Stock QFileDialog chooses either files or one folder, so accept() takes the
// view's selection itself.
class QVOpenPanelDialog : public QFileDialog
{
    Q_OBJECT
public:
    QVOpenPanelDialog(QWidget *parent, const OpenPanelOptions &options);

    // What the user chose (after an accept), in the view's order.
    QList<QUrl> chosenURLs() const { return m_chosen; }

    // Whether the folder at path counts as one item (a package): its
    // extension is allowed, or is one of the platform's package extensions.
    bool isPackage(const QString &path) const;
    // Whether the item at path may be chosen under the options.
    bool isChoosable(const QString &path) const;
    // The chosen items for these selected paths: all of them when every one
    // may be chosen (only the first without multiple selection), else none.
    QList<QUrl> choose(const QStringList &paths) const;

    void accept() override;

private:
    QStringList selectedPaths() const;
    void packageEntered(const QString &path);
    void keepOpenButtonEnabled();

    OpenPanelOptions m_options;
    QList<QUrl> m_chosen;
};
