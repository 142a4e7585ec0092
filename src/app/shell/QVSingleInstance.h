#pragma once

#include <QObject>

#include <memory>

class QLocalServer;
class QLockFile;

// One running application per settings and databases: a lock file in the
// support folder, and a local socket on which a second start asks the
// running one to show itself ("show") before it exits. Main thread.
class QVSingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr char kShowMessage[] = "show";

    explicit QVSingleInstance(QObject *parent = nullptr);
    ~QVSingleInstance() override;

    // Takes the lock and listens; false when another process holds it.
    bool acquire();
    // From the second start: asks the running one to show itself; false
    // when it could not be reached.
    bool sendShow(int timeoutMilliseconds = 3000);

    // <support folder>/velmora.lock
    static QString lockPath();
    // A name of the support folder's own, so two homes never meet: a path
    // in $XDG_RUNTIME_DIR when that is a folder of this user's own, else a
    // bare name, which the local socket puts in the temporary folder.
    static QString serverName();

signals:
    void showRequested();

private:
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
