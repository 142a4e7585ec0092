/*
 * Turns Qt's file dialog into a panel where files, folders and packages can be chosen under one
 * set of options. The constructor adapts the dialog's own widgets, which it finds by their object
 * names. On Open, accept() gathers paths with selectedPaths() and has choose() check them through
 * isChoosable(). Entering a package takes a second route, packageEntered(), which ends in the same
 * check. Both routes store the result in m_chosen before they close the dialog.
 */
#include "library/interface/QVOpenPanelDialog.h"

#include "platform/files/ResourceValues.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

QVOpenPanelDialog::QVOpenPanelDialog(QWidget *parent, const OpenPanelOptions &options)
    : QFileDialog(parent), m_options(options)
{
    // The layout and the child widgets looked up below exist only in Qt's own dialog, so this
    // comes first.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setOption(QFileDialog::ReadOnly, !options.createDirs);
    setAccessibleName(tr("Open panel"));
    if (!options.chooseFiles) {
        // Without QDir::Files the view lists folders only.
        setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    } else if (!options.allowedTypes.isEmpty()) {
        QStringList patterns;
        for (const QString &type : options.allowedTypes)
            patterns.append(QStringLiteral("*.") + type);
        // Types jpg and png named "Images" give "Images (*.jpg *.png)"; without a name the
        // patterns stand alone.
        const QString joined = patterns.join(QLatin1Char(' '));
        setNameFilter(
            options.typesName.isEmpty() ? joined : options.typesName + QStringLiteral(" (") + joined + QLatin1Char(')'));
        // The types filter the files; every folder stays in sight to be chosen or entered.
        if (options.chooseDirs)
            setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
    }
    if (!options.startDir.isEmpty())
        setDirectoryUrl(options.startDir);
    if (!options.message.isEmpty()) {
        setWindowTitle(options.message);
        if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
            auto *message = new QLabel(options.message, this);
            // Keeps a message that contains markup from being rendered as rich text.
            message->setTextFormat(Qt::PlainText);
            message->setWordWrap(true);
            // rowCount() is the first row past the existing ones, so the message goes below
            // everything else, across the full width.
            grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    const QAbstractItemView::SelectionMode mode =
        options.multiple ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection;
    // setFileMode() chose a selection mode for these views itself, so this has to come after it.
    for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
        if (view->objectName() == QLatin1String("listView") || view->objectName() == QLatin1String("treeView"))
            view->setSelectionMode(mode);
    }
    connect(this, &QFileDialog::directoryEntered, this, &QVOpenPanelDialog::packageEntered);
    // Qt turns Open off while a folder or nothing is selected; here a folder
    // and the folder shown may be chosen, and accept() checks the choice.
    if (auto *list = findChild<QListView *>(QStringLiteral("listView")); list && list->selectionModel())
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &QVOpenPanelDialog::keepOpenButtonEnabled, Qt::QueuedConnection);
    if (auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        connect(edit, &QLineEdit::textChanged, this, &QVOpenPanelDialog::keepOpenButtonEnabled, Qt::QueuedConnection);
    // These connections are queued so that the slot runs after Qt's own handling of the same
    // signal, which may just have turned the button off.
    connect(this, &QFileDialog::directoryEntered, this, &QVOpenPanelDialog::keepOpenButtonEnabled, Qt::QueuedConnection);
    QTimer::singleShot(0, this, &QVOpenPanelDialog::keepOpenButtonEnabled);
}

bool QVOpenPanelDialog::isPackage(const QString &path) const
{
    if (m_options.packagesAsDirs)
        return false;
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    // suffix() is the part after the last dot, so "a.b.photoslibrary" is judged by
    // "photoslibrary".
    const QString extension = info.suffix();
    if (extension.isEmpty())
        return false;
    return m_options.allowedTypes.contains(extension, Qt::CaseInsensitive)
           || platform::ResourceValues::hasPackageExtension(info.fileName());
}

// Packages are judged by their extension, like files, and so may be chosen even when chooseDirs is
// off. An empty type list admits every extension, and case is ignored: "A.JPG" matches "jpg".
bool QVOpenPanelDialog::isChoosable(const QString &path) const
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    bool allowed = false;
    if (info.isDir() && isPackage(path))
        allowed = m_options.allowedTypes.isEmpty() || m_options.allowedTypes.contains(info.suffix(), Qt::CaseInsensitive);
    else if (info.isDir())
        allowed = m_options.chooseDirs;
    else
        allowed =
            m_options.chooseFiles
            && (m_options.allowedTypes.isEmpty() || m_options.allowedTypes.contains(info.suffix(), Qt::CaseInsensitive));
    // The caller's filter can only narrow the choice; it is not asked about items the options
    // already refuse.
    if (allowed && m_options.filter)
        allowed = m_options.filter(QUrl::fromLocalFile(info.absoluteFilePath()));
    return allowed;
}

// One refused path empties the whole result, so a partial choice is not returned. Without multiple
// selection the loop ends after the first path, and later ones are not even checked.
QList<QUrl> QVOpenPanelDialog::choose(const QStringList &paths) const
{
    QList<QUrl> urls;
    for (const QString &path : paths) {
        if (!isChoosable(path))
            return {};
        urls.append(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
        if (!m_options.multiple)
            break;
    }
    return urls;
}

// Tries three sources in turn: the rows selected in the view, the name field, then the folder
// shown. A later one counts only if those before it gave nothing.
QStringList QVOpenPanelDialog::selectedPaths() const
{
    QStringList paths;
    auto *list = findChild<QListView *>(QStringLiteral("listView"));
    auto *model = list ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
    // selectedRows() gives one index per row, so a file is not repeated for its other columns.
    if (model && list->selectionModel())
        for (const QModelIndex &index : list->selectionModel()->selectedRows())
            paths.append(model->filePath(index));
    if (paths.isEmpty()) {
        auto *edit = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        // The whole text is taken as one path. In /home/pics, "a.jpg" becomes /home/pics/a.jpg,
        // while an absolute path stays as typed.
        const QString typed = edit ? edit->text().trimmed() : QString();
        if (!typed.isEmpty())
            paths.append(QFileInfo(typed).isAbsolute() ? typed : directory().absoluteFilePath(typed));
    }
    // Nothing selected: the folder shown is the choice, as in the platform's panel.
    if (paths.isEmpty() && m_options.chooseDirs)
        paths.append(directory().absolutePath());
    return paths;
}

void QVOpenPanelDialog::accept()
{
    const QStringList paths = selectedPaths();
    const QList<QUrl> chosen = choose(paths);
    if (chosen.isEmpty()) {
        // A single folder that may not be chosen is entered, as Qt does.
        if (paths.size() == 1 && QFileInfo(paths.first()).isDir() && !isPackage(paths.first()))
            setDirectory(paths.first());
        // The dialog stays open and m_chosen keeps its value.
        return;
    }
    m_chosen = chosen;
    // Goes past QFileDialog::accept(), which has its own rules for the selection and would enter a
    // folder instead of returning it.
    QDialog::accept();
}

void QVOpenPanelDialog::packageEntered(const QString &path)
{
    if (!isPackage(path))
        return;
    // A library is one item: step back out and choose it, as a double click on a file does.
    setDirectory(QFileInfo(path).absolutePath());
    // If the package is refused below, the dialog stays open in the parent folder with the package
    // selected.
    selectFile(path);
    const QList<QUrl> chosen = choose({path});
    if (!chosen.isEmpty()) {
        m_chosen = chosen;
        QDialog::accept();
    }
}

void QVOpenPanelDialog::keepOpenButtonEnabled()
{
    if (auto *buttons = findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
        if (QPushButton *open = buttons->button(QDialogButtonBox::Open))
            open->setEnabled(true);
}
