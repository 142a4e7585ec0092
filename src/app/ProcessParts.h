#pragma once

// The process-wide parts of the application shell and its windows, in one
// place. Each holds one object or function for the whole process and answers
// a stand-in of its own until another is put in: by the program at start-up
// (QVApplicationParts, main), or by a test. Nothing is declared here: each
// entry names its setter and the header that declares it. ProcessPartsTest
// checks that every process-wide setter of this folder is listed, and that
// each one listed is declared where it says.
//
// Filled by the program:
// - QVApplicationParts::installProcessParts, app/shell/QVApplicationParts.h: puts in the parts the process needs once.
// - setMainViews, app/interface/QVMainViews.h: the main window's views.
// - installSourceListMainViews, app/sourcelist/QVSourceListMainViews.h: the source list's views and host.
// - setCurrentQuickLookPanel, app/content/QVQuickLookPanel.h: the preview panel.
// - QVMainContentViewCntrl::setPaneFactory, app/content/QVMainContentViewCntrl.h: makes a content pane.
// - QVVelmoraDelegate::setWebPromoViewFactory, app/shell/QVVelmoraDelegate.h: the web engine's page view (main).
// - QVTabSettings::registerTabDefaults, app/tabs/QVTabSettings.h: the tabs' user defaults.
//
// Seams for the tests (an empty or null value restores the system's):
// - QVRemovalUndoTarget::setPerformerForTesting, app/content/QVRemovalUndoTarget.h: what undoes a removal.
// - QVContentViewCntrl::resetQuickLookPreparationForTesting, app/content/QVContentViewCntrl.h: the preview's
//   preparation runs again.
// - QVInfoPaneIndexTarget::setCurrentForTesting, app/settings/QVInfoPaneIndexTarget.h: the Info panes' target.
// - QVLimitationPaneCntrl::setReleaseIntervalForTesting, app/settings/QVLimitationPaneCntrl.h: the limitation pane's
//   release interval.
// - QVSettingsTableRowView::setCursorPositionForTesting, app/settings/QVSettingsTableRowView.h: where the pointer is.
