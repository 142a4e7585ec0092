#include "library/QVProcessLocale.h"

#include <QLocale>

namespace {

QByteArray icuLocaleFromPosix(QByteArray name)
{
    // Codeset and modifier mean nothing to ICU's number and date data.
    const qsizetype cut = name.indexOf('.') >= 0 ? name.indexOf('.') : name.indexOf('@');
    if (cut >= 0)
        name.truncate(cut);
    if (name.isEmpty() || name == "C" || name == "POSIX")
        return QByteArrayLiteral("en_US_POSIX");
    return name;
}

} // namespace

QByteArray QVProcessLocaleID(const char *category)
{
    for (const char *variable : {"LC_ALL", category, "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return icuLocaleFromPosix(value);
    }
    return icuLocaleFromPosix(QLocale::system().name().toLatin1());
}
