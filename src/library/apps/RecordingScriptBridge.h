#pragma once

#include "library/apps/ScriptBridge.h"

#include <QList>
#include <QMutex>
#include <QSet>

// A bridge for tests: records every call and answers from a script. By
// default it is available, every script runs and Photos knows every item.
// Made unavailable it still records, and its scripts answer that they did not
// run, as on this system. Any thread.
class RecordingScriptBridge : public ScriptBridge
{
public:
    struct Call
    {
        QString operation;   // "notifyiTunesRemotion", "markPhotosItems", ...
        QString text;        // the identifier or path text, as handed in
        QString keyword;     // markPhotosItems, undoPhotosItems
        QVariantMap request; // manageAppWithDict
    };

    bool isAvailable() const override;
    bool notifyiTunesRemotion(const QString &identifiers) override;
    bool undoDeletion(const QString &paths) override;
    bool markPhotosItems(const QString &identifiers, const QString &keyword, QStringList *notMarked) override;
    bool undoPhotosItems(const QString &identifiers, const QString &keyword) override;
    void removeObservers() override;
    void manageAppWithDict(const QVariantMap &request) override;

    void setAvailable(bool available);
    // What the four scripts answer (whether they ran).
    void setScriptsRun(bool run);
    // Identifiers Photos does not know: markPhotosItems reports those it was
    // handed, in the order it was handed them.
    void setNotFound(const QStringList &identifiers);

    QList<Call> calls() const;
    QList<Call> calls(const QString &operation) const;
    // The operations in the order they were called.
    QStringList operations() const;

private:
    bool record(Call call);

    mutable QMutex m_mutex;
    QList<Call> m_calls;
    bool m_available = true;
    bool m_scriptsRun = true;
    QSet<QString> m_notFound;
};
