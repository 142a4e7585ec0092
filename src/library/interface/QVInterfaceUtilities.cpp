/*
 * Turns settings maps into open panels and plain strings into styled text. Each ask method
 * translates the caller's map into OpenPanelOptions and passes it to runPanel, which obtains a
 * panel, shows it as a sheet or modally, and sends the outcome to the delegate. The text methods
 * build QVAttributedString values, share the font and link helpers below, and keep nothing between
 * calls. The panel factory is read afresh at each run, so it must be set before the ask call it is
 * meant to serve.
 */
#include "library/interface/QVInterfaceUtilities.h"

#include "library/QVFilesUtilities.h"
#include "library/interface/PortalOpenPanel.h"
#include "platform/settings/StringTables.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

bool flag(const QVariantMap &settings, const char *name)
{
    return settings.value(key(name)).toBool();
}

// What every panel takes from its settings: the message and multiple selection.
OpenPanelOptions baseOptions(const QVariantMap &settings)
{
    // A missing or empty prompt leaves the message at its default instead of looking up an empty
    // key.
    OpenPanelOptions options;
    const QString prompt = settings.value(key(QVInterfaceUtilities::kPanelPromptKey)).toString();
    if (!prompt.isEmpty())
        options.message = platform::localizedString(prompt);
    options.multiple = flag(settings, QVInterfaceUtilities::kPanelAllowsMultipleSelectionKey);
    return options;
}

// Null, from a missing key or from an object that is no widget, makes runPanel go modal instead of
// opening a sheet.
QWidget *windowFrom(const QVariant &value)
{
    if (!value.isValid())
        return nullptr;
    if (value.canConvert<QObject *>())
        return qobject_cast<QWidget *>(value.value<QObject *>());
    return nullptr;
}

// The photo libraries are named in words in the panel's type filter; other
// types keep their patterns alone.
QString typesNameOf(const QStringList &types)
{
    const QStringList libraries = QVFilesUtilities::sharedControl()->libraryPackageExtensions();
    // all_of is true for an empty list, so the emptiness test keeps a panel without types from
    // being labelled as photo libraries. One foreign type among the libraries is enough to drop
    // the name.
    const bool allLibraries = !types.isEmpty() && std::all_of(types.cbegin(), types.cend(), [&](const QString &t) {
        return libraries.contains(t, Qt::CaseInsensitive);
    });
    return allLibraries ? platform::localizedString(QStringLiteral("open_panel_photo_libraries")) : QString();
}

// attributedString both writes this mark and searches for it, with case counting, so texts styled
// elsewhere must spell it exactly this way.
const QString kImageMark = QStringLiteral("[image]");
const QColor kLinkColor = QColor::fromRgbF(0, 0, 1);

} // namespace

QVInterfaceUtilities *QVInterfaceUtilities::sharedControl()
{
    static QVInterfaceUtilities instance;
    return &instance;
}

void QVInterfaceUtilities::setOpenPanelFactory(OpenPanelFactory factory)
{
    // Passing an empty factory brings back PortalOpenPanel for later runs.
    m_panelFactory = std::move(factory);
}

void QVInterfaceUtilities::runPanel(const PanelDelegate &delegate, const QVariantMap &settings,
                                    const OpenPanelOptions &options)
{
    // The optional tells an absent "userInfo" from an empty one: an empty map still gets its
    // answer as a map holding "urls", while an absent key gives the bare list.
    std::optional<QVariantMap> userInfo;
    if (settings.contains(key(kPanelUserInfoKey)))
        userInfo = settings.value(key(kPanelUserInfoKey)).toMap(); // a copy: the caller's stays as it was
    QWidget *window = windowFrom(settings.value(key(kPanelWindowKey)));

    // Ownership is shared because a sheet outlives this call; the closure handed to beginSheet
    // then holds the panel.
    std::shared_ptr<OpenPanel> panel = m_panelFactory ? m_panelFactory() : PortalOpenPanel::forOptions(options);
    // A factory takes no arguments, so its panel learns the options only here.
    panel->setOptions(options);
    const PanelAnswer answer = delegate.answer;
    // The answer and userInfo are captured by value: a sheet ends after runPanel has returned,
    // when the caller's delegate and settings may be gone.
    auto finish = [answer, userInfo](OpenPanel &ended, int response) {
        QVariantList urls;
        // The URLs are gathered whatever the response, so the receiver must look at the code
        // before using them.
        for (const QUrl &url : ended.urls())
            urls.append(url);
        if (!answer)
            return;
        if (userInfo) {
            QVariantMap returned = *userInfo;
            // Replaces a "urls" entry the caller's map may already hold.
            returned.insert(key(kPanelURLsKey), urls);
            answer(QVariant(response), returned);
        } else {
            answer(QVariant(response), urls);
        }
    };
    if (window) {
        // orderOut comes before the answer, so that code in the answer which opens another window
        // runs after the sheet was told to leave.
        panel->beginSheet(window, [panel, finish](int response) {
            panel->orderOut();
            finish(*panel, response);
        });
    } else {
        // Blocks until the panel ends; finish reads the URLs only after runModal has returned.
        finish(*panel, panel->runModal());
    }
}

void QVInterfaceUtilities::askForDirectories(const PanelDelegate &delegate, const QVariantMap &settings)
{
    OpenPanelOptions options = baseOptions(settings);
    // The test is for the key, not for content: an explicitly empty "fileTypes" stays empty, and
    // only a missing one falls back to the library packages.
    options.allowedTypes = settings.contains(key(kPanelFileTypesKey))
                               ? settings.value(key(kPanelFileTypesKey)).toStringList()
                               : QVFilesUtilities::sharedControl()->libraryPackageExtensions();
    const bool smartFolders = flag(settings, kPanelIncludeSmartFolderKey);
    if (smartFolders)
        options.allowedTypes.append(key(kSavedSearchType));
    // Must follow the append above, since the name describes the final list: with savedSearch
    // added, the list counts as all libraries only if that type is one of the library extensions
    // too.
    options.typesName = typesNameOf(options.allowedTypes);
    options.startDir = settings.value(key(kPanelInitialURLKey)).toUrl();
    options.packagesAsDirs = false;
    options.chooseDirs = true;
    // Asking for smart folders turns on file choosing by itself, without "includeFiles".
    options.chooseFiles = smartFolders || flag(settings, kPanelIncludeFilesKey);
    options.createDirs = flag(settings, kPanelCanCreateDirectoriesKey);
    options.filter = delegate.shouldEnableURL;
    runPanel(delegate, settings, options);
}

void QVInterfaceUtilities::askForTypes(const PanelDelegate &delegate, const QVariantMap &settings)
{
    // Settings this method does not read, such as "initialURL" or "fileTypes", have no effect
    // here; the matching options keep their defaults.
    OpenPanelOptions options = baseOptions(settings);
    options.allowedTypes = settings.value(key(kPanelTypesKey)).toStringList();
    options.chooseDirs = false;
    options.chooseFiles = true;
    options.createDirs = false;
    runPanel(delegate, settings, options);
}

void QVInterfaceUtilities::askForLibraries(const PanelDelegate &delegate, const QVariantMap &settings)
{
    OpenPanelOptions options = baseOptions(settings);
    // Unlike askForDirectories, a missing key gives an empty list here, and typesNameOf then gives
    // no name.
    options.allowedTypes = settings.value(key(kPanelFileTypesKey)).toStringList();
    options.typesName = typesNameOf(options.allowedTypes);
    options.chooseDirs = true;
    options.chooseFiles = true;
    options.createDirs = flag(settings, kPanelCanCreateDirectoriesKey);
    options.filter = delegate.shouldEnableURL;
    runPanel(delegate, settings, options);
}

QSizeF QVInterfaceUtilities::sizeOfString(const QString &text, const QFont &font) const
{
    // Flags of 0 leave out Qt::TextSingleLine, which would put the whole text on one line and lose
    // the height of the others.
    return QFontMetricsF(font).size(0, text);
}

QWidget *QVInterfaceUtilities::chainFocusAfter(QWidget *anchor, QWidget *container)
{
    // Tab order can only be set within one window, and an anchor inside the container would have
    // to follow itself. In these cases nothing moves and the anchor comes back, null included, so
    // calls can still be chained.
    if (!anchor || !container || anchor == container || container->isAncestorOf(anchor)
        || anchor->window() != container->window())
        return anchor;
    // The chain is a ring through the whole window; a widget standing in for
    // another (a focus proxy) is no stop of its own.
    const auto isStop = [](QWidget *w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); };
    // The stops are collected before any is moved, because setTabOrder relinks the very chain
    // being walked.
    QList<QWidget *> stops;
    if (isStop(container))
        stops.append(container);
    // Descendants need not be adjacent in the ring, so the walk goes all the way round to the
    // container and picks them out.
    for (QWidget *w = container->nextInFocusChain(); w && w != container; w = w->nextInFocusChain())
        if (container->isAncestorOf(w) && isStop(w))
            stops.append(w);
    QWidget *previous = anchor;
    // Each stop is hung on the one before, which keeps their order: for anchor A and stops X and Y
    // the pairs are A-X and X-Y, and Y is returned as the anchor for a next container.
    for (QWidget *stop : std::as_const(stops)) {
        QWidget::setTabOrder(previous, stop);
        previous = stop;
    }
    return previous;
}

QFont QVInterfaceUtilities::systemFont(double pointSize, bool bold)
{
    QFont font = QApplication::font();
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    // Set in both cases, so an application font that is itself bold becomes regular when bold is
    // false.
    font.setBold(bold);
    return font;
}

namespace {

QFont styledFont(const QString &fontName, double size, bool bold)
{
    if (!fontName.isEmpty()) {
        // fontconfig would quietly substitute a font it does not have.
        if (QFontDatabase::families().contains(fontName, Qt::CaseInsensitive)) {
            QFont font(fontName);
            // A size of zero or less is left unset, so QFont's own default applies, not the
            // application font's size as in systemFont.
            if (size > 0)
                font.setPointSizeF(size);
            return font;
        }
        // Bold is dropped here as well, so an unknown name follows the same rule as a known one:
        // size 12 with bold gives the regular system font at 12 points.
        return QVInterfaceUtilities::systemFont(size, false);
    }
    return QVInterfaceUtilities::systemFont(size, bold);
}

} // namespace

QVAttributedString QVInterfaceUtilities::attributedStringWithString(const QString &text, const QString &fontName,
                                                                    double size, const QColor &textColor, bool bold,
                                                                    Qt::Alignment alignment,
                                                                    QVLineBreakMode truncMode) const
{
    QVTextAttributes attributes;
    attributes.font = styledFont(fontName, size, bold);
    if (textColor.isValid())
        attributes.foregroundColor = textColor;
    QVAttributedString styled(text, attributes);
    styled.setParagraphStyle(QVParagraphStyle{alignment, truncMode});
    return styled;
}

QVAttributedString QVInterfaceUtilities::attributedStringWithString(const QString &text, bool isHighlighted,
                                                                    const QColor &color) const
{
    QVTextAttributes attributes;
    // Highlighting overrides the given colour, even an invalid one.
    const QColor shown = isHighlighted ? QColor(Qt::white) : color;
    if (shown.isValid())
        attributes.foregroundColor = shown;
    QVAttributedString styled(text, attributes);
    styled.setParagraphStyle(QVParagraphStyle{Qt::AlignLeft, QVLineBreakMode::TruncatingTail});
    return styled;
}

QVAttributedString QVInterfaceUtilities::mutableAttributedStringWithString(const QString &text, const QString &fontName,
                                                                           double size, Qt::Alignment alignment,
                                                                           QVLineBreakMode truncMode) const
{
    return attributedStringWithString(text, fontName, size, QColor(), false, alignment, truncMode);
}

QVAttributedString QVInterfaceUtilities::attributedImageFromIcon(const QImage &icon, const QSizeF &imageSize,
                                                                 double baselineOffset) const
{
    QImage image = icon;
    const QSize size = imageSize.toSize();
    // An empty target size, or an image already at that size, skips scaling and so avoids needless
    // resampling. Sizes are compared in device-independent units but scaled in pixels: 64 by 64
    // pixels at ratio 2 count as 32 by 32, and asking for 16 by 16 produces 32 by 32 pixels.
    // Proportions are not kept.
    if (!image.isNull() && size.isValid() && !size.isEmpty() && image.deviceIndependentSize().toSize() != size)
        image = image.scaled(size * image.devicePixelRatio(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QVAttributedString::withAttachment(image, baselineOffset);
}

QVAttributedString QVInterfaceUtilities::attributedString(const QString &text, const QImage &image,
                                                          const QVAttributedString *attributes, double baselineOffset) const
{
    QVAttributedString styled;
    // Styled text wins and the plain text is then ignored. A null text gives an empty result,
    // whereas an empty but non-null one still gets the mark and so the image.
    if (attributes)
        styled = *attributes;
    else if (!text.isNull())
        styled =
            QVAttributedString(replaceContentOfString(QStringLiteral(" ") + kImageMark + QStringLiteral(" %@"), {text}));
    // In the built form the mark stands before the text, so it is found at index 1 even when the
    // text itself contains "[image]".
    const qsizetype mark = styled.string().indexOf(kImageMark);
    if (mark < 0)
        return styled;
    // Only the mark goes; the spaces around it stay, so " [image] ok" becomes "ok" after two
    // spaces.
    if (image.isNull()) {
        styled.replaceCharacters(mark, kImageMark.size(), QVAttributedString());
        return styled;
    }
    styled.replaceCharacters(mark, kImageMark.size(),
                             attributedImageFromIcon(image, image.deviceIndependentSize(), baselineOffset));
    return styled;
}

namespace {

QString linkTarget(const QString &link, bool linkIsFilePath)
{
    if (linkIsFilePath)
        return QUrl::fromLocalFile(link).toString();
    // Strict parsing refuses a malformed address instead of repairing it, and the text then serves
    // as the target unchanged.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.isEmpty() ? url.toString() : link;
}

// Sets these four fields and leaves the others, such as the font, as they were; an earlier text
// colour is overwritten.
void makeLink(QVTextAttributes &attributes, const QString &target)
{
    attributes.link = target;
    attributes.foregroundColor = kLinkColor;
    attributes.cursor = Qt::PointingHandCursor;
    attributes.underline = true;
}

} // namespace

void QVInterfaceUtilities::addLinkWithString(QVAttributedString &text, bool linkIsFilePath, const QString &link) const
{
    const qsizetype open = text.string().indexOf(QLatin1Char('['));
    const qsizetype close = text.string().indexOf(QLatin1Char(']'));
    // Only the first bracket of each kind counts, so "] [a]" is left alone although it holds a
    // proper pair later.
    if (open < 0 || close < 0 || close <= open)
        return;
    const QString target = linkTarget(link, linkIsFilePath);
    // In "see [here]" the brackets are at 4 and 9, giving start 5 and length 4. The brackets
    // themselves stay in the text.
    text.addAttributes(open + 1, close - open - 1, [&](QVTextAttributes &attributes) { makeLink(attributes, target); });
}

QVAttributedString QVInterfaceUtilities::attributedLinkWithString(const QString &text, bool linkIsFilePath) const
{
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    // Brackets in the wrong order also select the whole text. The part is both what is shown and
    // where it leads: "open [docs]" gives the text "docs" linking to "docs".
    const QString part = open < 0 || close < 0 || close <= open ? text : text.mid(open + 1, close - open - 1);
    QVTextAttributes attributes;
    attributes.font = systemFont(13);
    makeLink(attributes, linkTarget(part, linkIsFilePath));
    return QVAttributedString(part, attributes);
}

QString QVInterfaceUtilities::replaceContentOfString(const QString &text, const QStringList &names) const
{
    // attributedString fills its image text through here too, so a change to the filling rule
    // reaches it.
    return platform::fillPlaceholders(text, names);
}
