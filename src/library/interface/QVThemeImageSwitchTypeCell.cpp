/*
 * Builds the image set of an on/off switch from two names, picks the image for a state and tracks
 * one press. A name with a hyphen is split into base and tint, and the images that exist go into a
 * map under fixed keys, which imageWithState later reads with fallbacks. Press tracking doesn't
 * touch the images: mouseDown opens it, mouseDragged updates it, and mouseUp closes it and tells
 * whether the press counts.
 */
#include "library/interface/QVThemeImageSwitchTypeCell.h"

#include "library/interface/QVImageCatalog.h"

#include <QtDebug>

namespace {

const QString kBlue = QStringLiteral("blue");
const QString kGraphite = QStringLiteral("graphite");
const QString kPressed = QStringLiteral("pressed");

// A name without an image adds no key, so a later lookup gives a null pixmap and imageWithState
// goes on to its next choice.
void putIfExists(QVThemeImageSwitchTypeCell::ImageSet &set, const char *key, const QString &name)
{
    const QPixmap image = QVImageCatalog::imageNamed(name);
    if (!image.isNull())
        set.insert(QString::fromLatin1(key), image);
}

struct Keys
{
    const char *plain, *plainPressed, *blue, *graphite, *bluePressed, *graphitePressed;
};

void addImages(QVThemeImageSwitchTypeCell::ImageSet &set, const QString &name, const Keys &keys)
{
    const qsizetype hyphen = name.indexOf(QLatin1Char('-'));
    if (hyphen < 0) {
        putIfExists(set, keys.plain, name);
        putIfExists(set, keys.plainPressed, QStringLiteral("%1-%2").arg(name, kPressed));
        return;
    }
    const QString base = name.left(hyphen);
    const QString tint = name.mid(hyphen + 1);
    const bool blue = tint == kBlue;
    putIfExists(set, blue ? keys.blue : keys.graphite, name);
    // The other tint is looked up from the base: for "lock-blue" this finds "lock-graphite", and
    // the next two lines look for "lock-blue-pressed" and "lock-graphite-pressed".
    putIfExists(set, blue ? keys.graphite : keys.blue, QStringLiteral("%1-%2").arg(base, blue ? kGraphite : kBlue));
    putIfExists(set, keys.bluePressed, QStringLiteral("%1-%2-%3").arg(base, kBlue, kPressed));
    putIfExists(set, keys.graphitePressed, QStringLiteral("%1-%2-%3").arg(base, kGraphite, kPressed));
}

} // namespace

QVThemeImageSwitchTypeCell::QVThemeImageSwitchTypeCell() = default;

std::optional<QVThemeImageSwitchTypeCell::ImageSet>
QVThemeImageSwitchTypeCell::imagesWithDefaultImages(const QString &offName, const QString &onName)
{
    if (onName.isEmpty()) {
        qWarning("No alternate image is provided. It is needed for the switch buttons");
        return std::nullopt;
    }
    if (offName.isEmpty()) {
        qWarning("No image is provided. It is needed for the switch buttons");
        return std::nullopt;
    }
    ImageSet set;
    addImages(
        set, onName,
        Keys{kOnImage, kPressedOnImage, kBlueOnImage, kGraphiteOnImage, kBluePressedOnImage, kGraphitePressedOnImage});
    addImages(set, offName,
              Keys{kOffImage, kPressedOffImage, kBlueOffImage, kGraphiteOffImage, kBluePressedOffImage,
                   kGraphitePressedOffImage});
    return set;
}

QPixmap QVThemeImageSwitchTypeCell::imageWithState(qint64 state, bool isPressed) const
{
    const bool on = state == 1;
    // A tint other than graphite counts as blue.
    const bool graphite = m_currentTint == kGraphiteControlTint;
    const char *tinted = nullptr;
    if (on)
        tinted = graphite ? (isPressed ? kGraphitePressedOnImage : kGraphiteOnImage)
                          : (isPressed ? kBluePressedOnImage : kBlueOnImage);
    else
        tinted = graphite ? (isPressed ? kGraphitePressedOffImage : kGraphiteOffImage)
                          : (isPressed ? kBluePressedOffImage : kBlueOffImage);
    QPixmap image = m_images.value(QString::fromLatin1(tinted));
    // Untinted names fill only the plain keys, so the tinted lookup misses and this chain finds
    // the image: the pressed one first, then the unpressed one when there is no pressed variant.
    if (image.isNull() && isPressed)
        image = m_images.value(QString::fromLatin1(on ? kPressedOnImage : kPressedOffImage));
    if (image.isNull())
        image = m_images.value(QString::fromLatin1(on ? kOnImage : kOffImage));
    return image;
}

void QVThemeImageSwitchTypeCell::mouseDown(bool inside)
{
    m_tracking = true;
    m_isMouseDownInButton = inside;
}

bool QVThemeImageSwitchTypeCell::mouseDragged(bool inside)
{
    // Only crossing the edge during a press answers true; further moves on the same side need no
    // repaint.
    if (!m_tracking || inside == m_isMouseDownInButton)
        return false;
    m_isMouseDownInButton = inside;
    return true;
}

bool QVThemeImageSwitchTypeCell::mouseUp()
{
    // Read before the flags are cleared. A second call without a new mouseDown answers false, so
    // one press can't switch twice.
    const bool releasedInside = m_tracking && m_isMouseDownInButton;
    m_tracking = false;
    m_isMouseDownInButton = false;
    return releasedInside;
}
