#pragma once

#include <memory>

struct QVRemovalRequest;

// How the result controller opens the removal sheet without knowing it: the
// removal layer registers its implementation at start-up (setShared); tests
// register a recording fake. Without one, a removal cannot start and the user
// is told.
class QVRemovalStarter
{
public:
    virtual ~QVRemovalStarter();

    // Main thread. Makes the removal sheet for the request and shows it on the
    // request's parent window. Answers the sheet controller, which the result
    // controller holds (removeCntrl) until the sheet posts "removeDidEnd";
    // null when no sheet could be made (then no notification follows).
    virtual std::shared_ptr<void> startRemoval(const QVRemovalRequest &request) = 0;

    // The registered starter, or null. Any thread.
    static std::shared_ptr<QVRemovalStarter> shared();
    // Replaces it (null: none); answers the previous one.
    static std::shared_ptr<QVRemovalStarter> setShared(std::shared_ptr<QVRemovalStarter> starter);
};
