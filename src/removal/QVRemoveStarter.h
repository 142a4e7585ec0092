#pragma once

#include "results/QVRemovalStarter.h"

#include <functional>
#include <memory>

// The removal layer's side of the hand-off: opens the removal sheet for a
// request. The sheet is made by the maker the interface registers; until
// one is registered no sheet can open, and the result controller tells the user.
class QVRemoveStarter : public QVRemovalStarter
{
public:
    using SheetMaker = std::function<std::shared_ptr<void>(const QVRemovalRequest &)>;

    explicit QVRemoveStarter(SheetMaker maker = {});
    std::shared_ptr<void> startRemoval(const QVRemovalRequest &request) override;

    // Installs a starter with this maker as the results' removal starter (start-up, tests).
    static void registerRemovalStarter(SheetMaker maker = {});

private:
    SheetMaker m_maker;
};
