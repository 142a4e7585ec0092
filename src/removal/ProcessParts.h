#pragma once

// The process-wide parts of removal and restore, in one place. Each holds one
// object or function for the whole process and answers a stand-in of its own
// until another is put in: by the program at start-up
// (QVApplicationParts::installProcessParts), or by a test. Nothing is declared
// here: each entry names its setter and the header that declares it.
// ProcessPartsTest checks that every process-wide setter of this folder is
// listed, and that each one listed is declared where it says.
//
// Filled by the program:
// - registerRemovalDefaults, removal/QVRemoveDefaults.h: the removal's user defaults.
// - QVRemoveStarter::registerRemovalStarter, removal/QVRemoveStarter.h: this folder's engine as the results' removal
//   starter.
// - registerRemoveSheet, removal/sheet/QVRemoveCntrl.h: the removal sheet behind that starter.
// - setCurrentUndoRecords, removal/QVUndoRecords.h: the receiver of each removal's undo records.
// - QVRestoreRemovedFiles::install, removal/restore/QVRestoreRemovedFiles.h: puts in the undo and restore controller.
// - UserNotifier::setShared, removal/sheet/UserNotifier.h: the desktop notice at a removal's end (D-Bus).
//
// Seams for the tests (an empty or null value restores the system's):
// - QVRemoveCntrl::setFrameIntervalForTesting, removal/sheet/QVRemoveCntrl.h: the sheet's display frames.
// - QVRemoveCntrl::setEnginePreparationForTesting, removal/sheet/QVRemoveCntrl.h: runs on each new engine before it
//   starts.
// - QVRestoreFile::setWriteErrorForTesting, removal/restore/QVRestoreFile.h: the error each restore-file write fails
//   with (0: none).
