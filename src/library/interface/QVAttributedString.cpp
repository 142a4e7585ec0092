/*
 * Keeps a text and its list of attribute runs in step and renders the pair through Qt's text
 * classes. Edits share one pattern: clip the range, split the runs at both ends so that whole runs
 * make up the range, change or swap those, then merge equal neighbours. setAttributes goes through
 * addAttributes and append through replaceCharacters, so those two hold the run arithmetic.
 * Measuring fills a temporary QTextDocument with writeInto; drawing does the same unless the text
 * is a single plain run in a one-line mode.
 */
#include "library/interface/QVAttributedString.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

QVAttributedString::QVAttributedString(const QString &text, const QVTextAttributes &attributes) : m_text(text)
{
    // An empty text gets no run at all, which keeps the rule that no run is empty.
    if (!text.isEmpty())
        m_runs.push_back(Run{0, text.size(), attributes});
}

QVAttributedString QVAttributedString::withAttachment(const QImage &image, std::optional<double> baselineOffset)
{
    QVTextAttributes attributes;
    // A non-null image is what marks a run as an attachment in mergeRuns, writeInto and draw; with
    // a null one the character is handled as ordinary text.
    attributes.attachment = image;
    attributes.baselineOffset = baselineOffset;
    return QVAttributedString(QString(kAttachmentCharacter), attributes);
}

QVTextAttributes QVAttributedString::attributesAt(qsizetype index) const
{
    for (const Run &run : m_runs)
        if (index >= run.start && index < run.start + run.length)
            return run.attributes;
    return QVTextAttributes();
}

// Cuts only when position lies strictly inside a run; at a run's start the list stays as it is. A
// position at the end of the text matches no run and gives m_runs.size(), which callers use as a
// one-past-the-last index.
size_t QVAttributedString::splitAt(qsizetype position)
{
    for (size_t i = 0; i < m_runs.size(); ++i) {
        Run &run = m_runs[i];
        if (run.start == position)
            return i;
        if (position > run.start && position < run.start + run.length) {
            // The tail is built before the run is shortened, because its length comes from the old
            // one: splitting {0, 10} at 3 leaves {0, 3} and {3, 7}. The insertion may move the
            // vector's storage, so run must not be used after it.
            Run tail{position, run.start + run.length - position, run.attributes};
            run.length = position - run.start;
            m_runs.insert(m_runs.begin() + qsizetype(i) + 1, tail);
            return i + 1;
        }
    }
    return m_runs.size();
}

// Restores the run list's rules after an edit: empty runs go, and neighbours with equal attributes
// become one. The starts need no change, as a joined run keeps the start of its first part.
void QVAttributedString::mergeRuns()
{
    std::vector<Run> merged;
    for (const Run &run : m_runs) {
        if (run.length <= 0)
            continue;
        // Attachments keep a run each: one character per image.
        if (!merged.empty() && merged.back().attributes == run.attributes && run.attributes.attachment.isNull())
            merged.back().length += run.length;
        else
            merged.push_back(run);
    }
    m_runs = std::move(merged);
}

void QVAttributedString::addAttributes(qsizetype start, qsizetype length,
                                       const std::function<void(QVTextAttributes &)> &change)
{
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    // A negative length counts as 0, and the end never passes the text: start 8 and length 5 in a
    // text of 10 give the range 8 to 10.
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, m_text.size());
    if (start == end)
        return;
    // The start is split first: the second split can only insert behind it, so first stays a valid
    // index. With one run {0, 10} and the range 3 to 7, the splits answer 1 and 2, and only run 1
    // is changed.
    const size_t first = splitAt(start);
    const size_t last = splitAt(end);
    for (size_t i = first; i < last; ++i)
        change(m_runs[i].attributes);
    mergeRuns();
}

void QVAttributedString::setAttributes(qsizetype start, qsizetype length, const QVTextAttributes &attributes)
{
    addAttributes(start, length, [&](QVTextAttributes &run) { run = attributes; });
}

// Serves insertion (length 0), removal (empty replacement) and replacement alike. The paragraph
// style stays this text's own; the replacement's is not taken over.
void QVAttributedString::replaceCharacters(qsizetype start, qsizetype length, const QVAttributedString &replacement)
{
    start = std::clamp<qsizetype>(start, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(start + std::max<qsizetype>(length, 0), start, m_text.size());
    const size_t first = splitAt(start);
    const size_t last = splitAt(end);
    m_runs.erase(m_runs.begin() + qsizetype(first), m_runs.begin() + qsizetype(last));
    // The runs behind the range move by the difference in length: 3 characters replaced by 1 give
    // -2, so a run that started at 5 now starts at 3.
    const qsizetype shift = replacement.length() - (end - start);
    for (size_t i = first; i < m_runs.size(); ++i)
        m_runs[i].start += shift;
    // A copy, because the replacement's runs count from its own first character and must be moved
    // by start to fit here.
    std::vector<Run> inserted = replacement.m_runs;
    for (Run &run : inserted)
        run.start += start;
    m_runs.insert(m_runs.begin() + qsizetype(first), inserted.begin(), inserted.end());
    m_text.replace(start, end - start, replacement.m_text);
    mergeRuns();
}

void QVAttributedString::append(const QVAttributedString &other)
{
    replaceCharacters(length(), 0, other);
}

namespace {

QTextOption::WrapMode wrapModeFor(QVLineBreakMode mode)
{
    switch (mode) {
    case QVLineBreakMode::WordWrapping:
        return QTextOption::WrapAtWordBoundaryOrAnywhere;
    case QVLineBreakMode::CharWrapping:
        return QTextOption::WrapAnywhere;
    default:
        return QTextOption::NoWrap;
    }
}

} // namespace

Qt::TextElideMode elideModeForLineBreakMode(QVLineBreakMode mode)
{
    switch (mode) {
    case QVLineBreakMode::TruncatingHead:
        return Qt::ElideLeft;
    case QVLineBreakMode::TruncatingMiddle:
        return Qt::ElideMiddle;
    case QVLineBreakMode::TruncatingTail:
        return Qt::ElideRight;
    default:
        return Qt::ElideNone;
    }
}

void QVAttributedString::writeInto(QTextDocument *document) const
{
    if (!document)
        return;
    document->clear();
    document->setDocumentMargin(0);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(wrapModeFor(m_paragraph.lineBreakMode));
    option.setAlignment(m_paragraph.alignment);
    // The option goes back into the document because defaultTextOption() returned a copy.
    document->setDefaultTextOption(option);
    QTextCursor cursor(document);
    QTextBlockFormat block;
    block.setAlignment(m_paragraph.alignment);
    cursor.setBlockFormat(block);
    int imageNumber = 0;
    for (const Run &run : m_runs) {
        // Only the attributes that are set go into the format, so the document's defaults apply to
        // the rest.
        QTextCharFormat format;
        if (run.attributes.font)
            format.setFont(*run.attributes.font);
        if (run.attributes.foregroundColor)
            format.setForeground(*run.attributes.foregroundColor);
        if (!run.attributes.link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.attributes.link);
        }
        if (run.attributes.underline)
            format.setFontUnderline(true);
        if (!run.attributes.attachment.isNull()) {
            // Each attachment run gets a name of its own, since the document looks images up by
            // name and a repeated one would replace the earlier image.
            const QString name = QStringLiteral("velmora-attachment:%1").arg(++imageNumber);
            document->addResource(QTextDocument::ImageResource, QUrl(name), run.attributes.attachment);
            QTextImageFormat image;
            image.merge(format);
            image.setName(name);
            // The size is in device-independent units: an image 32 pixels wide with a pixel ratio
            // of 2 takes 16.
            image.setWidth(run.attributes.attachment.deviceIndependentSize().width());
            image.setHeight(run.attributes.attachment.deviceIndependentSize().height());
            // One image per character, so that a longer attachment run still fills as many
            // positions in the document as in the text.
            for (qsizetype i = 0; i < run.length; ++i)
                cursor.insertImage(image);
            continue;
        }
        cursor.insertText(m_text.mid(run.start, run.length), format);
    }
    // Every paragraph, not only the first, takes the alignment.
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(block);
}

QSizeF QVAttributedString::boundingSize(double width) const
{
    QTextDocument document;
    writeInto(&document);
    // Without a text width the document breaks only at its own paragraph ends, so the size is that
    // of the longest line.
    if (width > 0)
        document.setTextWidth(width);
    return document.size();
}

void QVAttributedString::draw(QPainter *painter, const QRectF &rect, const QColor &defaultColor) const
{
    if (!painter || m_text.isEmpty() || rect.isEmpty())
        return;
    painter->save();
    // Intersecting keeps the clip the caller may have set already.
    painter->setClipRect(rect, Qt::IntersectClip);
    const QVLineBreakMode mode = m_paragraph.lineBreakMode;
    const bool oneLine = mode != QVLineBreakMode::WordWrapping && mode != QVLineBreakMode::CharWrapping;
    const QVTextAttributes first = m_runs.empty() ? QVTextAttributes() : m_runs.front().attributes;
    // A link or an attachment needs the document's rendering, even when it is the only run.
    const bool plainRun = m_runs.size() == 1 && first.attachment.isNull() && first.link.isEmpty();
    if (oneLine && plainRun) {
        // One style: Qt's own eliding gives the platform's truncation.
        const QFont font = first.font.value_or(QApplication::font());
        painter->setFont(font);
        if (first.foregroundColor)
            painter->setPen(*first.foregroundColor);
        else if (defaultColor.isValid())
            painter->setPen(defaultColor);
        QString line = m_text;
        // A line feed would stand in the way of a single line, so each becomes a space before the
        // text is measured and elided.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        line = QFontMetricsF(font).elidedText(line, elideModeForLineBreakMode(mode), rect.width());
        painter->drawText(rect, int(m_paragraph.alignment | Qt::AlignVCenter) | Qt::TextSingleLine, line);
    } else {
        QTextDocument document;
        writeInto(&document);
        // Only the wrapping modes get a width to break at; in the others a line may run on past
        // rect, where the clip cuts it.
        if (!oneLine)
            document.setTextWidth(rect.width());
        painter->translate(rect.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        // The palette's text colour reaches just the runs without a foreground colour of their
        // own.
        if (defaultColor.isValid())
            context.palette.setColor(QPalette::Text, defaultColor);
        document.documentLayout()->draw(painter, context);
    }
    painter->restore();
}

bool operator==(const QVAttributedString &a, const QVAttributedString &b)
{
    // Comparing run by run is enough for ordinary text, because mergeRuns gives the same styling
    // the same runs whatever edits led to it.
    if (a.m_text != b.m_text || !(a.m_paragraph == b.m_paragraph) || a.m_runs.size() != b.m_runs.size())
        return false;
    for (size_t i = 0; i < a.m_runs.size(); ++i)
        if (a.m_runs[i].start != b.m_runs[i].start || a.m_runs[i].length != b.m_runs[i].length
            || !(a.m_runs[i].attributes == b.m_runs[i].attributes))
            return false;
    return true;
}
