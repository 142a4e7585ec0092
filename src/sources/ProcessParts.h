#pragma once

// The process-wide parts of the sources and their index, in one place. Each
// holds one object or function for the whole process and answers a stand-in
// of its own until another is put in: by the program, by a folder above that
// registers what it implements, or by a test. Nothing is declared here: each
// entry names its setter and the header that declares it. ProcessPartsTest
// checks that every process-wide setter of this folder is listed, and that
// each one listed is declared where it says.
//
// Filled by the program or a folder above:
// - setSourceListHost, sources/list/QVSourceListHost.h: what the source list asks of the application (none: drops are
//   never refused).
// - setCurrentSelectedSourceName, sources/model/QVApplicationState.h: the source selected in the window's list.
//
// Seams for the tests (an empty or null value restores the system's):
// - QVIndexerCntrl::setContentHashForTesting, sources/indexer/QVIndexerCntrl.h: the content hash of a file.
// - QVDirectoryWalker::setOpenFolderForTesting, sources/indexer/QVDirectoryWalker.h: how a walk opens a folder.
// - QVDirectoryWatcher::setAfterStreamStopForTesting, sources/watcher/QVDirectoryWatcher.h: called after a watcher's
//   stream stops.
