/*
 * Works out the ICU locale ID of the process from its environment and uses it to install Qt's own
 * translations and to read ICU's data ahead of use. Both users go through QVProcessLocaleID, which
 * picks one POSIX name and hands it to icuLocaleFromPosix for rewriting. The ID is not cached,
 * whereas the installed translator and the once-only flag of the background load are static state
 * of the process. The translator swap has no lock of its own, so its calls must stay on one
 * thread.
 */
#include "library/QVProcessLocale.h"

#include "platform/Log.h"
#include "platform/threads/ThreadGroup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/unum.h>

#include <memory>
#include <mutex>

namespace {

// The modifiers of glibc's locale names that choose a script or a variant;
// the others ("@euro", a currency) mean nothing to ICU's number and date data.
struct Modifier
{
    const char *posix;
    const char *script;  // inserted after the language
    const char *variant; // appended
};
constexpr Modifier kModifiers[] = {
    {"latin", "Latn", nullptr},
    {"cyrillic", "Cyrl", nullptr},
    {"devanagari", "Deva", nullptr},
    {"valencia", nullptr, "VALENCIA"},
};

// The modifier is cut off first, then the codeset, so neither can leak into the ID.
// "uz_UZ.UTF-8@cyrillic" leaves the modifier "cyrillic" and the base "uz_UZ", which becomes
// "uz_Cyrl_UZ".
QByteArray icuLocaleFromPosix(const QByteArray &name)
{
    // language[_territory][.codeset][@modifier]
    const qsizetype at = name.indexOf('@');
    const QByteArray modifier = at >= 0 ? name.mid(at + 1).toLower() : QByteArray();
    QByteArray base = at >= 0 ? name.left(at) : name;
    if (const qsizetype dot = base.indexOf('.'); dot >= 0)
        base.truncate(dot);
    if (base.isEmpty() || base == "C" || base == "POSIX")
        return QByteArrayLiteral("en_US_POSIX");
    for (const Modifier &m : kModifiers) {
        if (modifier != m.posix)
            continue;
        if (m.script) {
            const qsizetype underscore = base.indexOf('_');
            const QByteArray language = underscore >= 0 ? base.left(underscore) : base;
            // Keeps its leading underscore, so a name without a territory gains no trailing one:
            // "sr@latin" becomes "sr_Latn".
            const QByteArray territory = underscore >= 0 ? base.mid(underscore) : QByteArray();
            base = language + '_' + m.script + territory;
        }
        // ICU reads the fields by position. Without a territory the double underscore keeps that
        // field empty: "ca@valencia" gives "ca__VALENCIA".
        if (m.variant)
            base += QByteArray(base.contains('_') ? "_" : "__") + m.variant;
        break;
    }
    return base;
}

} // namespace

QByteArray QVProcessLocaleID(const char *category)
{
    for (const char *variable : {"LC_ALL", category, "LANG"}) {
        // A variable that is set but empty counts as unset, so the next one is asked.
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return icuLocaleFromPosix(value);
    }
    return icuLocaleFromPosix(QLocale::system().name().toLatin1());
}

bool QVInstallQtTranslations()
{
    return QVInstallQtTranslations(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool QVInstallQtTranslations(const QString &folder)
{
    static std::unique_ptr<QTranslator> installed;
    // The earlier translation goes before the new locale is looked up, so a change to "C" or to a
    // language without a file does not leave the old language showing.
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QByteArray id = QVProcessLocaleID("LC_MESSAGES");
    if (id == "en_US_POSIX")
        return false;
    auto translator = std::make_unique<QTranslator>();
    // Tries de_DE, then de, as Qt's file names go.
    if (!translator->load(QLocale(QString::fromLatin1(id)), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        qCDebug(lcVelmora, "No Qt translation for %s in %s", id.constData(), qUtf8Printable(folder));
        return false;
    }
    if (!QCoreApplication::installTranslator(translator.get())) {
        qCWarning(lcVelmora, "installTranslator: Qt's translation for %s not installed", id.constData());
        return false;
    }
    // Qt does not take ownership of an installed translator. The static pointer keeps it alive
    // until the next call removes it.
    installed = std::move(translator);
    return true;
}

void QVLoadLocaleDataInBackground()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The environment is read on the calling thread, and the new thread gets copies of the
        // IDs.
        const QByteArray time = QVProcessLocaleID("LC_TIME");
        const QByteArray numeric = QVProcessLocaleID("LC_NUMERIC");
        // Kept for the process: the end of the process joins the thread.
        static platform::ThreadGroup &thread = *new platform::ThreadGroup;
        thread.start(
            [time, numeric] {
                // Opened and closed again: ICU keeps what it read for the formatters made later.
                UErrorCode status = U_ZERO_ERROR;
                if (UDateFormat *format =
                        udat_open(UDAT_MEDIUM, UDAT_FULL, time.constData(), nullptr, 0, nullptr, 0, &status)) {
                    UChar buffer[128];
                    udat_format(format, ucal_getNow(), buffer, 128, nullptr, &status);
                    udat_close(format);
                }
                // ICU functions return at once when handed a failed status, so a failure with the
                // date must not carry over to the number format.
                status = U_ZERO_ERROR;
                if (UNumberFormat *format = unum_open(UNUM_DECIMAL, nullptr, 0, numeric.constData(), nullptr, &status))
                    unum_close(format);
            },
            0, QStringLiteral("localeData"));
    });
}
