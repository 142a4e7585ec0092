/*
 * Derives a tab's fill, outline and title colours from the model's base greys, the selection and
 * the appearance, and stores them for painting. setSelected() is the central step: construction,
 * the end of a press and an appearance change all go through it, so the stored colours follow
 * m_isSelected and m_dark.
 */
#include "app/tabs/QVTabSuperview.h"

#include "app/tabs/QVTabSettings.h"
#include "library/SystemUtilities.h"

#include <QEvent>

#include <algorithm>

namespace {

double clamped(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

QColor grey(double r, double g, double b, double alpha)
{
    return QColor::fromRgbF(float(clamped(r)), float(clamped(g)), float(clamped(b)), float(clamped(alpha)));
}

// An invalid colour, as the main colours are once the model is gone, reads as black here, so the
// result is still valid: grey 0.1 in the dark appearance, black in the light one.
QColor shifted(const QColor &color, double delta, double alpha)
{
    return grey(color.redF() + delta, color.greenF() + delta, color.blueF() + delta, alpha);
}

// Brightness (HSB) lowered by 0.2, the alpha given.
QColor darkened(double r, double g, double b, double alpha)
{
    // The base grey 0.682 comes out as 0.482, and 0.337 as 0.137. A grey has no hue; Qt reports -1
    // for it, which fromHsvF accepts.
    const QColor hsv = grey(r, g, b, 1).toHsv();
    return QColor::fromHsvF(hsv.hsvHueF(), hsv.hsvSaturationF(), float(clamped(hsv.valueF() - 0.2)),
                            float(clamped(alpha)))
        .toRgb();
}

} // namespace

QVTabSuperview::QVTabSuperview(const QRect &rect, const std::shared_ptr<QVTabSettings> &tabInfo, QWidget *parent)
    : QWidget(parent), m_tabSettings(tabInfo), m_dark(appearanceIsDark())
{
    setGeometry(rect);
    // Inside the constructor this runs the version of this class, not a subclass override. It
    // needs m_dark, set just before in the initialiser list.
    setSelected(tabInfo && tabInfo->tag() == 0);
}

QVTabSuperview::~QVTabSuperview() = default;

QColor QVTabSuperview::mainOnColor() const
{
    const auto s = tabSettings();
    if (!s)
        return QColor();
    return grey(s->redOnColor(), s->greenOnColor(), s->blueOnColor(), s->onAlphaValue());
}

QColor QVTabSuperview::mainOffColor() const
{
    const auto s = tabSettings();
    if (!s)
        return QColor();
    return darkened(s->redOffColor(), s->greenOffColor(), s->blueOffColor(), s->offAlphaValue());
}

QColor QVTabSuperview::strokeOnColor() const
{
    return shifted(mainOnColor(), m_dark ? 0.1 : -0.1, 1);
}

QColor QVTabSuperview::strokeOffColor() const
{
    return shifted(mainOffColor(), m_dark ? 0.1 : -0.1, 1);
}

QColor QVTabSuperview::pressedFillColor() const
{
    const auto s = tabSettings();
    if (!s)
        return QColor();
    // In the light appearance this is 0.532, between the unselected 0.682 and the selected 0.482.
    return grey(s->redOffColor() - 0.15, s->greenOffColor() - 0.15, s->blueOffColor() - 0.15, 1);
}

QColor QVTabSuperview::spinnerDotColor() const
{
    if (m_dark)
        return grey(0.952 - 0.1, 0.952 - 0.1, 0.952 - 0.1, 1);
    const auto s = tabSettings();
    if (!s)
        return QColor();
    const QColor dot = darkened(s->redOnColor() - 0.1, s->greenOnColor() - 0.1, s->blueOnColor() - 0.1, 1);
    return shifted(dot, -0.1, 1);
}

double QVTabSuperview::ContrastColor(bool black, double red, double green, double blue)
{
    const double luma = (red * 255 * 0.299 + green * 255 * 0.587 + blue * 255 * 0.114) / 255;
    // A background of 0.682 leaves 0.318 and gets dark text; one of 0.482 leaves 0.518 and gets
    // white.
    if (1 - luma < 0.5)
        return black ? 0.0 : 0.15;
    return 1.0;
}

void QVTabSuperview::setSelected(bool selected)
{
    m_isSelected = selected;
    // In the light appearance the selected tab takes the deeper fill, as if
    // pressed in: the pressed look of an unselected tab leads to it. In the
    // dark one the deeper fill reads as a hole and the other tab as raised:
    // there the selected tab is the lighter one.
    const bool deeper = selected != m_dark;
    m_fillColor = deeper ? mainOffColor() : mainOnColor();
    m_strokeColor = deeper ? strokeOffColor() : strokeOnColor();
    colorTitle();
    update();
}

void QVTabSuperview::drawTabHighlight()
{
    // m_isSelected is left alone, so removeTabHighlight() can rebuild the look from it.
    m_fillColor = pressedFillColor();
    m_strokeColor = strokeOffColor();
    colorTitle();
    update();
}

void QVTabSuperview::removeTabHighlight()
{
    setSelected(m_isSelected);
}

void QVTabSuperview::colorTitle()
{
    // The same choice as in setSelected(), so the two must change together. The title follows the
    // selection, not the pressed fill.
    const QColor base = m_isSelected != m_dark ? mainOffColor() : mainOnColor();
    const double level = ContrastColor(false, base.redF(), base.greenF(), base.blueF());
    m_titleColor = grey(level, level, level, 1);
}

void QVTabSuperview::viewDidChangeEffectiveAppearance()
{
    // setSelected() reads both m_dark and the model's base colours, so both are refreshed before
    // it.
    m_dark = appearanceIsDark();
    if (const auto s = tabSettings())
        s->setupColors();
    setSelected(m_isSelected);
}

void QVTabSuperview::changeEvent(QEvent *event)
{
    // A child hears of a new application palette as a change of its own.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        viewDidChangeEffectiveAppearance();
    QWidget::changeEvent(event);
}
