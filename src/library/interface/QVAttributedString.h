#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QTextDocument;

// The platform's line-break modes, with its values.
enum class QVLineBreakMode : int {
    WordWrapping = 0,
    CharWrapping = 1,
    Clipping = 2,
    TruncatingHead = 3,
    TruncatingTail = 4,
    TruncatingMiddle = 5,
};

// How a truncating mode elides one line (Qt::ElideNone for the others).
Qt::TextElideMode elideModeForLineBreakMode(QVLineBreakMode mode);

// The attributes of a run of styled text. Unset ones take the drawing's
// defaults (the system font, the palette's text colour).
struct QVTextAttributes
{
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    QString link; // the link's target (a URL or a path text); empty: no link
    bool underline = false;
    std::optional<Qt::CursorShape> cursor; // the pointer over the run
    std::optional<double> baselineOffset;  // points, upwards
    QImage attachment;                     // an image that the run's one character (U+FFFC) stands for

    friend bool operator==(const QVTextAttributes &a, const QVTextAttributes &b)
    {
        return a.font == b.font && a.foregroundColor == b.foregroundColor && a.link == b.link
               && a.underline == b.underline && a.cursor == b.cursor && a.baselineOffset == b.baselineOffset
               && a.attachment == b.attachment;
    }
};

struct QVParagraphStyle
{
    Qt::Alignment alignment = Qt::AlignLeft;
    QVLineBreakMode lineBreakMode = QVLineBreakMode::WordWrapping;

    friend bool operator==(const QVParagraphStyle &a, const QVParagraphStyle &b)
    {
        return a.alignment == b.alignment && a.lineBreakMode == b.lineBreakMode;
    }
};

// Styled text: a text, runs of attributes that cover it, and one paragraph
// style for the whole. Text is always text: nothing in it is read as markup,
// so a file name such as "<b>x</b>" shows as written. Rendered through Qt's
// text classes (writeInto, draw).
class QVAttributedString
{
public:
    struct Run
    {
        qsizetype start = 0;
        qsizetype length = 0;
        QVTextAttributes attributes;
    };

    // The character an attachment takes in the text.
    static constexpr QChar kAttachmentCharacter = QChar(0xFFFC);

    QVAttributedString() = default;
    explicit QVAttributedString(const QString &text, const QVTextAttributes &attributes = QVTextAttributes());
    // One attachment character holding the image.
    static QVAttributedString withAttachment(const QImage &image, std::optional<double> baselineOffset);

    const QString &string() const { return m_text; }
    qsizetype length() const { return m_text.size(); }
    // In order, none empty, together covering the whole text.
    const std::vector<Run> &runs() const { return m_runs; }
    // The attributes of one character; the empty set outside the text.
    QVTextAttributes attributesAt(qsizetype index) const;

    QVParagraphStyle paragraphStyle() const { return m_paragraph; }
    void setParagraphStyle(const QVParagraphStyle &style) { m_paragraph = style; }

    // Ranges are clipped to the text.
    void setAttributes(qsizetype start, qsizetype length, const QVTextAttributes &attributes);
    void addAttributes(qsizetype start, qsizetype length, const std::function<void(QVTextAttributes &)> &change);
    void replaceCharacters(qsizetype start, qsizetype length, const QVAttributedString &replacement);
    void append(const QVAttributedString &other);

    // Replaces the document's content with this text (inserted as text, never
    // parsed), its alignment and wrapping; attachments become images.
    void writeInto(QTextDocument *document) const;
    // The bounding size laid out at most width wide (no limit when width <= 0).
    QSizeF boundingSize(double width) const;
    // Draws into rect: wrapping modes lay the text out in lines; clipping and
    // truncating modes draw one line, elided at the mode's end.
    void draw(QPainter *painter, const QRectF &rect, const QColor &defaultColor = QColor()) const;

    friend bool operator==(const QVAttributedString &a, const QVAttributedString &b);

private:
    // Splits the run holding position so that a run starts there; answers its index.
    size_t splitAt(qsizetype position);
    void mergeRuns();

    QString m_text;
    std::vector<Run> m_runs;
    QVParagraphStyle m_paragraph;
};
