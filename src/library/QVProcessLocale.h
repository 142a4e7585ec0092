#pragma once

#include <QByteArray>
#include <QString>

// The ICU locale ID of the process for one locale category ("LC_TIME",
// "LC_NUMERIC"): LC_ALL, then that category, then LANG, as POSIX orders them,
// else Qt's system locale. Read afresh at every call, since Linux sends no
// notice when the locale changes. "de_DE.UTF-8@euro" gives "de_DE",
// "sr_RS.UTF-8@latin" gives "sr_Latn_RS" (a script modifier is kept as the
// script), "ca_ES@valencia" gives "ca_ES_VALENCIA"; "C" and "POSIX" give
// "en_US_POSIX".
QByteArray QVProcessLocaleID(const char *category);

// Reads ICU's date, calendar and number data of the process locale on a
// thread of its own, once per process, so that the first date or number the
// interface formats at launch finds them in memory instead of on the disk.
// Returns at once; takes none of the formatters' locks.
void QVLoadLocaleDataInBackground();

// Loads Qt's own translations ("qtbase") for the process's message locale
// (LC_ALL, LC_MESSAGES, LANG), so that Qt's dialogs and buttons speak the
// language the dates and numbers already follow. Main thread, after the
// application object exists. A later call replaces the earlier translation.
// Answers whether a translation was installed; none (English, "C", a
// language Qt has no file for) is no failure: Qt's texts stay English.
bool QVInstallQtTranslations();
// The same from another folder of .qm files (tests).
bool QVInstallQtTranslations(const QString &folder);
