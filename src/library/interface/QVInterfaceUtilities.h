#pragma once

#include "library/interface/OpenPanel.h"
#include "library/interface/QVAttributedString.h"

#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

// Small interface services shared by the windows: the open panel, measuring
// and styling texts, images inside texts, bracket links and "%@" filling.
// No state but the panel factory; one instance through sharedControl().
// Main thread only.
class QVInterfaceUtilities
{
public:
    // Keys of the open panel's settings.
    static constexpr char kPanelWindowKey[] = "window"; // QWidget* (or QObject*): run as its sheet
    static constexpr char kPanelPromptKey[] = "prompt"; // string-table key of the message
    static constexpr char kPanelFileTypesKey[] = "fileTypes";
    static constexpr char kPanelIncludeSmartFolderKey[] = "includeSmartFolder";
    static constexpr char kPanelIncludeFilesKey[] = "includeFiles";
    static constexpr char kPanelAllowsMultipleSelectionKey[] = "allowsMultipleSelection";
    static constexpr char kPanelCanCreateDirectoriesKey[] = "canCreateDirectories";
    static constexpr char kPanelInitialURLKey[] = "initialURL"; // QUrl
    static constexpr char kPanelUserInfoKey[] = "userInfo";     // QVariantMap
    static constexpr char kPanelTypesKey[] = "types";           // askForTypes only
    // The key under which the chosen URLs go into the copy of "userInfo".
    static constexpr char kPanelURLsKey[] = "urls";
    // Added to the allowed types by "includeSmartFolder".
    static constexpr char kSavedSearchType[] = "savedSearch";

    // The panel's answer, called once when the panel closes: the response code
    // as a number (1 chosen, 0 cancelled) and either a copy of the settings'
    // "userInfo" with "urls" added, or without "userInfo" the bare list of
    // chosen URLs (a QVariantList of QUrl).
    using PanelAnswer = std::function<void(const QVariant &code, const QVariant &returnedInfo)>;
    // The settings' "delegate": who gets the answer and may filter the items.
    struct PanelDelegate
    {
        PanelAnswer answer;
        std::function<bool(const QUrl &url)> shouldEnableURL; // empty: every item
    };

    static QVInterfaceUtilities *sharedControl();

    // Folders (and library packages, chosen as a whole) and, on request,
    // files. The caller's settings and the dictionaries in them are never
    // changed. With a "window" the panel is its sheet and this returns at once.
    void askForDirectories(const PanelDelegate &delegate, const QVariantMap &settings);
    // Files of the "types" only; folders can be neither chosen nor created;
    // the delegate does not filter.
    void askForTypes(const PanelDelegate &delegate, const QVariantMap &settings);
    // Folders and files always; "fileTypes" has no default.
    void askForLibraries(const PanelDelegate &delegate, const QVariantMap &settings);

    // Width and height of the text drawn in that font alone (lines at "\n").
    QSizeF sizeOfString(const QString &text, const QFont &font) const;

    // The system font at a size (the application's font; size <= 0 keeps its size).
    static QFont systemFont(double pointSize = 0, bool bold = false);

    // Puts the Tab stops of container (itself and its descendants, in their
    // present order) right after anchor, so Tab reaches them there; answers
    // the last one placed (anchor when there is none). Widgets made later
    // join the window's chain at its end, whatever their place on screen.
    static QWidget *chainFocusAfter(QWidget *anchor, QWidget *container);

    // Styled text in the named font at size (bold is then not applied; a name
    // the font database does not know gives the system font), else the bold
    // system font when bold, else the system font; with that colour (an
    // invalid colour: none), alignment and line-break mode.
    QVAttributedString attributedStringWithString(const QString &text, const QString &fontName, double size,
                                                  const QColor &textColor, bool bold, Qt::Alignment alignment,
                                                  QVLineBreakMode truncMode) const;
    // Left-aligned, truncated at the tail, white when highlighted, else the colour; no font.
    QVAttributedString attributedStringWithString(const QString &text, bool isHighlighted, const QColor &color) const;
    // As the first form without colour and bold.
    QVAttributedString mutableAttributedStringWithString(const QString &text, const QString &fontName, double size,
                                                         Qt::Alignment alignment, QVLineBreakMode truncMode) const;

    // The styled text with its first "[image]" replaced by the image (at its
    // own size). Without styled text, the text becomes " [image] <text>"
    // (the text inserted as it is). No mark: answered unchanged. A null image
    // takes the mark out, so "[image]" never shows as text.
    QVAttributedString attributedString(const QString &text, const QImage &image, const QVAttributedString *attributes,
                                        double baselineOffset) const;
    // One character holding the image at that size, with exactly the
    // attachment and the baseline offset.
    QVAttributedString attributedImageFromIcon(const QImage &icon, const QSizeF &imageSize, double baselineOffset) const;
    // The characters strictly between the first "[" and the first "]" become
    // a link (blue, underlined, pointing-hand cursor) to a file URL of link
    // (linkIsFilePath), else to the URL read from link, else to link itself.
    // A missing bracket leaves the text unchanged.
    void addLinkWithString(QVAttributedString &text, bool linkIsFilePath, const QString &link) const;
    // A new text of the part between "[" and "]" (the whole text when either
    // is missing), all of it such a link, in the 13-point system font.
    QVAttributedString attributedLinkWithString(const QString &text, bool linkIsFilePath) const;

    // Fills the "%@" marks from the left in one pass: an inserted name is
    // never scanned again, so a name holding "%@" stays as it is.
    QString replaceContentOfString(const QString &text, const QStringList &names) const;

    // Tests and the windows that script the panel: where panels come from
    // (empty: the desktop's file dialog).
    void setOpenPanelFactory(OpenPanelFactory factory);

private:
    QVInterfaceUtilities() = default;
    void runPanel(const PanelDelegate &delegate, const QVariantMap &settings, const OpenPanelOptions &options);

    OpenPanelFactory m_panelFactory;
};
