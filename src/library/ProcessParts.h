#pragma once

// The process-wide parts of the shared code library, in one place. Each holds
// one object or function for the whole process and answers a stand-in of its
// own until another is put in: by the program at start-up
// (QVApplicationParts::installProcessParts), by a folder above, or by a test.
// Nothing is declared here: each entry names its setter and the header that
// declares it. ProcessPartsTest checks that every process-wide setter of this
// folder is listed, and that each one listed is declared where it says.
//
// Filled by the program or a folder above:
// - setCurrentScriptBridge, library/apps/ScriptBridge.h: the bridge to the photo and music applications (the
//   unavailable stand-in).
// - installLibraryAppsScriptBridge, library/apps/LibraryAppsScriptBridge.h: puts in the bridge of this system.
// - prepareContentHashing, library/FileMD5HashCreateWithPath.h: the crypto library, once, on the main thread.
// - QVInstallQtTranslations, library/QVProcessLocale.h: Qt's own texts in the language of the dates and numbers.
// - QVAccessibleItemTable::installForViews, library/interface/QVAccessibleItemTable.h: the lists' cells for a screen
//   reader.
// - QVPressAccessible::installFor, library/interface/QVPressAccessible.h: a widget class that presses for a screen
//   reader.
// - setProcessFinder, library/SystemUtilities.h: finds a running program (the workspace's registry).
// - QVAnimationFactor::setFactor, library/interface/QVAnimationFactor.h: the windows' animation durations (0 in tests).
// - QVImageCatalog::setImage, library/interface/QVImageCatalog.h: an image drawn at run time.
//
// Seams for the tests (an empty or null value restores the system's):
// - setDefaultVolumeNameForTesting, library/QVFilesUtilities.h: the startup volume name ("Root").
// - QVApplescript::resetUnavailableNoticesForTesting, library/apps/QVApplescript.h: the notices that an application
//   cannot be scripted.
