#pragma once

// The process-wide parts of the platform layer, in one place. Each holds one
// object or function for the whole process and answers a stand-in of its
// own until another is put in: by the program at start-up
// (QVApplicationParts::installProcessParts, main), by a folder above that
// registers what it implements, or by a test. Nothing is declared here: each
// entry names its setter and the header that declares it. ProcessPartsTest
// checks that every process-wide setter of this folder is listed, and that
// each one listed is declared where it says.
//
// Filled by the program or a folder above:
// - setCurrentAlertPresenter, platform/alerts/AlertPresenter.h: where alerts go (a QMessageBox one; tests: a recording
//   one).
// - setSharedWorkspace, platform/workspace/Workspace.h: opens, reveals and launches (the desktop; tests: a recording
//   one).
// - setCurrentStatusItem, platform/statusitem/StatusItem.h: the tray icon or its window stand-in (the shell's).
// - setCurrentScriptRunner, platform/scripting/ScriptRunner.h: where scripts go (the unavailable stand-in).
// - setCurrentAutomationPermission, platform/scripting/AutomationPermission.h: the automation permission query.
// - setTerminateHandler, platform/threads/TerminateRequest.h: the quit guard (none: a plain quit).
// - limitMemoryArenas, platform/threads/MemoryArenas.h: few allocator arenas, once, before the workers start.
// - PreviewRenderer::installAllocationLimit, platform/quicklook/PreviewRenderer.h: the decoder's allocation limit.
// - PreviewView::setFallbackIconProvider, platform/quicklook/PreviewView.h: a kind's icon where the theme has none.
// - PreviewView::setSizeFormatter, platform/quicklook/PreviewView.h: how the preview writes sizes.
// - setMountedFileSystemsProvider, platform/files/Bookmark.h: the mounted file systems a bookmark looks in.
// - setDeviceEventStoreUuidProvider, platform/events/DeviceEventStoreUuid.h: a device's event-store UUID.
//
// Seams for the tests (an empty or null value restores the system's):
// - UserDefaults::resetStandardUserDefaultsForTesting, platform/settings/UserDefaults.h: settings as on a first launch.
// - setStringTablesFolderForTesting, platform/settings/StringTables.h: string tables from a folder.
// - Volumes::setSharedForTesting, platform/volumes/Volumes.h: the mounted volumes.
// - MountTable::setRemovableRootsForTesting, platform/volumes/MountTable.h: where user volumes are mounted.
// - Trash::setSharedForTesting, platform/files/Trash.h: the trash.
// - FileOps::setTemporaryFileSupportForTesting, platform/files/FileOps.h: copies as without O_TMPFILE.
// - FileOps::setCopyChunkHookForTesting, platform/files/FileOps.h: called after each chunk a copy writes.
// - FileFlags::setReaderForTesting, platform/files/FileFlags.h: the reader of file flags.
// - ExtendedAttributes::setReaderForTesting, platform/files/ExtendedAttributes.h: the reader of extended attributes.
// - setBookmarkResolverForTesting, platform/files/Bookmark.h: the resolver of bookmarks.
// - setItemIdentityReaderForTesting, platform/files/Bookmark.h: the reader of an item's identity.
// - resetSecurityScopeCountsForTesting, platform/files/SecurityScope.h: the counts of security-scope starts and stops.
// - setMediaLibraryFactoryForTesting, platform/media/MediaLibrary.h: the media library service.
// - setMusicLibraryOpenerForTesting, platform/media/MusicLibrary.h: the music library.
// - PreviewView::setRendererForTesting, platform/quicklook/PreviewView.h: the preview's renderer.
// - PreviewView::setTimeoutForTesting, platform/quicklook/PreviewView.h: the preview's timeout.
