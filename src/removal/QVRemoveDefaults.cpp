/*
 * Registers the last-copy rule's default and reads the rule back, falling to the same 2.
 */
#include "removal/QVRemoveDefaults.h"

#include "platform/settings/UserDefaults.h"
#include "removal/QVRemoveKeys.h"

#include <QVariant>

void registerRemovalDefaults()
{
    platform::UserDefaults::standardUserDefaults().registerDefaults({{QString(kSecurityMovingToTrashKey), 2}});
}

qint64 securityMovingToTrash()
{
    const QVariant value =
        platform::UserDefaults::standardUserDefaults().objectForKey(QString(kSecurityMovingToTrashKey));
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // A stored text "1" reads as 1, while "abc" clears ok and gives 2.
    if (!value.isValid() || !ok)
        return 2;
    return number;
}
