#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The one factory of a source's criteria dictionary: the dictionary of a new
// source, the fresh sub-dictionaries added when a criterion is switched on, the
// extension filter of a library source, the edits of the settings panes, and a
// sentence that describes a dictionary. It holds no state.
//
// Booleans are stored as bool, the operator and scale fields as qint64, so that
// the property list written from them keeps a NO apart from the number 0.
// Every builder answers a new dictionary that the caller owns.
class QVCriteria
{
public:
    static QVCriteria *sharedControl();

    // The 27 flags, all NO.
    QVariantMap emptyCriteria() const;
    // emptyCriteria with size and content switched on, with fresh sub-dictionaries.
    QVariantMap defaultCriteria() const;
    // The excluded folders of a new source: an empty list.
    QVariantList defaultExclusions() const;

    QVariantMap sizeStruct() const;
    QVariantMap contentStruct() const;
    QVariantMap nameStruct() const;
    QVariantMap modifiedStruct() const;
    QVariantMap extensionStruct() const;

    // The extension filter of a library source: "Songs" for the music library
    // (tag 4), "emlx" for tag 5, "Images" for any other tag.
    QVariantMap crieriaForSupportedApp(qint64 appTag) const;

    // The criteria named in words, in the fixed order size, extension, content,
    // name, modification date, the first word capitalised for the current
    // locale; the empty text when none of them is on.
    QString criteriaDescriptionWithCriteria(const QVariantMap &criteria) const;

    // ---- Edits -------------------------------------------------------------
    // The changes the settings panes and the source model make. Each edits the
    // given dictionary only; sub-dictionaries are replaced by edited copies.

    // Size check box. Switching size off while contents are compared is refused
    // (answers false, criteria unchanged): hashes are only compared between
    // files of equal size.
    bool switchSizeCriterion(QVariantMap &criteria, bool on) const;
    // Content check box; switching it on switches size on as well. Switched off,
    // a content criterion that carries the minimum size stays, without comparing.
    void switchContentCriterion(QVariantMap &criteria, bool on) const;
    void switchNameCriterion(QVariantMap &criteria, bool on) const;
    void switchModifiedCriterion(QVariantMap &criteria, bool on) const;
    // Limitation pane's minimum size; answers false when nothing was changed.
    bool saveSkipSizeCriterion(QVariantMap &criteria, bool state, quint64 skipSize, qint64 skipScale) const;
    // Limitation pane's excluded extensions; on with an empty list changes
    // nothing (answers false); off keeps the sub-dictionary.
    bool saveExtensionCriterion(QVariantMap &criteria, bool on, const QStringList &extensions) const;
    // What the source model writes for a library source at every load.
    void setSupportedAppCriterion(QVariantMap &criteria, qint64 appTag) const;
    // What the source model writes into every dictionary it loads.
    void setSameSearch(QVariantMap &criteria) const;

private:
    QVCriteria() = default;
};
