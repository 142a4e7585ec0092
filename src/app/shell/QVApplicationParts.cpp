#include "app/shell/QVApplicationParts.h"

#include "app/content/QVPreviewQuickLookPanel.h"
#include "app/content/QVQuickLookPanel.h"
#include "app/interface/QVInterfaceCntrl.h"
#include "app/interface/QVMainWindow.h"
#include "app/interface/QVMainViews.h"
#include "app/shell/ApplicationSourceListHost.h"
#include "app/shell/QVVelmoraDelegate.h"
#include "app/sourcelist/QVSourceListMainViews.h"
#include "library/FileMD5HashCreateWithPath.h"
#include "library/QVFilesUtilities.h"
#include "library/QVNumberUtilities.h"
#include "library/QVProcessLocale.h"
#include "library/interface/QVAccessibleItemTable.h"
#include "library/apps/LibraryAppsScriptBridge.h"
#include "platform/quicklook/PreviewRenderer.h"
#include "platform/quicklook/PreviewView.h"
#include "platform/settings/UserDefaults.h"
#include "platform/threads/MemoryArenas.h"
#include "removal/QVRemoveDefaults.h"
#include "removal/restore/QVRestoreRemovedFiles.h"
#include "removal/sheet/QVRemoveCntrl.h"
#include "results/list/QVResultListCntrl.h"
#include "results/list/QVResultTableView.h"
#include "sources/list/QVSourceListHost.h"
#include "sources/registry/QVSourcesCntrl.h"

#include <QMimeDatabase>

void QVApplicationParts::installProcessParts()
{
    platform::limitMemoryArenas(); // before the workers start
    // Qt's dialogs speak the language the dates and numbers follow.
    QVInstallQtTranslations();
    prepareContentHashing(); // on the main thread, before any worker hashes
    registerRemovalDefaults();
    platform::PreviewRenderer::installAllocationLimit();
    // A sound or video preview shows its kind's icon where the theme has none.
    platform::PreviewView::setFallbackIconProvider([](const QString &mimeType, const QSize &size) {
        const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
        return QVFilesUtilities::genericIconOfKind(QVFilesUtilities::genericIconKindOfType(type), size);
    });
    // The results open their removal sheet through the removal layer.
    registerRemoveSheet();
    // The engine hands every session's records to the undo and restore controller.
    QVRestoreRemovedFiles::install();
    QVResultListCntrl::registerListFactory();
    installLibraryAppsScriptBridge();
    setCurrentQuickLookPanel(std::make_shared<QVPreviewQuickLookPanel>());
    // The lists' check boxes and switches act for a screen reader as for a click.
    QVAccessibleItemTable::installForViews({QStringLiteral("QVResultTableView"), QStringLiteral("QVSourceTableView")});
    // The preview's facts write sizes as the list and the cards do.
    platform::PreviewView::setSizeFormatter([](quint64 bytes) {
        const auto scale = quint16(platform::standardUserDefaults().integerForKey(QStringLiteral("size_unit")));
        return QVNumberUtilities::sharedControl()->sizeToFormatString(bytes, scale, true);
    });
}

QVApplicationParts::QVApplicationParts(QVVelmoraDelegate &delegate)
{
    // The lists ask for the registry when they need it: the interface
    // controller makes it after its windows.
    m_previousViews = setMainViews(nullptr);
    m_previousHost = setSourceListHost(nullptr);
    installSourceListMainViews(
        [&delegate]() -> std::shared_ptr<QVSourcesCntrl> {
            QVInterfaceCntrl *interface = delegate.interfaceCntrl();
            return interface ? interface->sourcesCntrl() : nullptr;
        },
        std::make_shared<ApplicationSourceListHost>(delegate));
}

QVApplicationParts::~QVApplicationParts()
{
    setSourceListHost(std::move(m_previousHost));
    setMainViews(std::move(m_previousViews));
}
