#pragma once

#include "library/apps/QVApplescript.h"
#include "platform/scripting/AppleScriptText.h"
#include "platform/scripting/ScriptRunner.h"

#include <QMap>
#include <QStringList>

#include <optional>

// A Photos for the script tests: media items with their keywords (none: the
// keywords are missing), changed as the marking and unmarking scripts say.
// It reads a script by its literals only: the code around them must be the
// script's own, else it answers a syntax error, so a value that changed the
// code is caught. AppleScript compares texts ignoring case.
class FakePhotos
{
public:
    QMap<QString, std::optional<QStringList>> items;
    int scriptsRun = 0;

    platform::ScriptRunResult play(const QString &source)
    {
        const QVApplescript scripts;
        const platform::AppleScriptParts parts = platform::appleScriptParts(source);
        const bool marking =
            parts.code == codeOf(scripts.markPhotosScriptWithString(QStringLiteral("x"), QStringLiteral("k")));
        const bool unmarking =
            parts.code == codeOf(scripts.undoPhotosScriptWithString(QStringLiteral("x"), QStringLiteral("k")));
        // Literals: the delimiter, the list, "Photos", then the keyword.
        if (!parts.complete || !(marking || unmarking) || parts.literals.value(0) != QStringLiteral("\n")
            || parts.literals.value(2) != QStringLiteral("Photos"))
            return platform::ScriptRunResult{std::nullopt, platform::ScriptError{QStringLiteral("syntax error"), -2741}};
        const QString keyword = parts.literals.value(3);
        for (qsizetype i = 4; i < parts.literals.size(); ++i) {
            if (parts.literals.at(i) != keyword)
                return platform::ScriptRunResult{std::nullopt,
                                                 platform::ScriptError{QStringLiteral("keyword slots differ"), -1}};
        }
        ++scriptsRun;
        const QStringList identifiers = parts.literals.value(1).split(QLatin1Char('\n'));
        std::vector<platform::ScriptValue> notMarked;
        for (const QString &identifier : identifiers) {
            auto item = items.find(identifier);
            if (item == items.end()) {
                if (marking)
                    notMarked.push_back(platform::ScriptValue::text(identifier));
                continue;
            }
            std::optional<QStringList> &keywords = item.value();
            if (marking) {
                if (!keywords)
                    keywords = QStringList{keyword};
                else if (!keywords->contains(keyword, Qt::CaseInsensitive))
                    keywords->append(keyword);
            } else if (keywords && keywords->contains(keyword, Qt::CaseInsensitive)) {
                QStringList kept;
                for (const QString &k : *keywords) {
                    if (k.compare(keyword, Qt::CaseInsensitive) != 0)
                        kept.append(k);
                }
                keywords = kept;
            }
        }
        if (marking)
            return platform::ScriptRunResult{platform::ScriptValue::list(std::move(notMarked)), std::nullopt};
        return platform::ScriptRunResult{platform::ScriptValue(), std::nullopt};
    }

private:
    static QString codeOf(const QString &source) { return platform::appleScriptParts(source).code; }
};
