#pragma once

// Interim: the observer switch only, until the application registry exists.
class QVBRAppsSupport
{
public:
    static QVBRAppsSupport *sharedControl();
    void removeObservers() { m_observersAreActive = false; }
    void addObservers() { m_observersAreActive = true; }
    bool observersAreActive() const { return m_observersAreActive; }

private:
    bool m_observersAreActive = false;
};
