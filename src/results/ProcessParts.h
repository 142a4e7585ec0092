#pragma once

// The process-wide parts of the results, in one place. Each holds one object
// or function for the whole process and answers a stand-in of its own until
// another is put in: by the program at start-up
// (QVApplicationParts::installProcessParts), by a folder above that registers
// what it implements, or by a test. Nothing is declared here: each entry names
// its setter and the header that declares it. ProcessPartsTest checks that
// every process-wide setter of this folder is listed, and that each one
// listed is declared where it says.
//
// Filled by the program or a folder above:
// - QVRemovalStarter::setShared, results/QVRemovalStarter.h: starts a removal (the removal layer's; none: no removal).
// - QVResultCntrl::setListCntrlFactory, results/QVResultCntrl.h: makes a result controller's list.
// - QVResultListCntrl::registerListFactory, results/list/QVResultListCntrl.h: puts in the list of this folder.
// - QVListMenus::install, results/list/QVListMenus.h: the lists' menus.
//
// Seams for the tests (an empty or null value restores the system's):
// - QVResultCntrl::resetMusicLibraryAlertForTesting, results/QVResultCntrl.h: the music application's alert, once a
//   run.
// - QVSaveResult::setClockForTesting, results/export/QVSaveResult.h: the export's clock.
// - QVSaveResult::setShowDelayForTesting, results/export/QVSaveResult.h: the delay before its progress window shows.
// - QVSaveResult::setBookmarkMakerForTesting, results/export/QVSaveResult.h: the bookmark of an exported path.
