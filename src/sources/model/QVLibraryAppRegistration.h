#pragma once

#include <QString>

#include <memory>

// The library-application support registers the applications whose libraries
// are sources, so that it follows their launches and quits. It lives in the
// shared library and is built later; until then a source record reaches it
// through this interface, which that support implements and installs.
class QVLibraryAppRegistration
{
public:
    virtual ~QVLibraryAppRegistration() = default;

    // Marks the application as registered and starts following it.
    virtual void registerAppWithIdentifier(const QString &identifier) = 0;

    // The installed support; null while none is installed (the call is then
    // dropped with a developer log line). Any thread.
    static std::shared_ptr<QVLibraryAppRegistration> shared();
    // nullptr uninstalls.
    static void setShared(std::shared_ptr<QVLibraryAppRegistration> registration);
};
