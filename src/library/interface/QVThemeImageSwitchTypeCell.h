#pragma once

#include <QMap>
#include <QPixmap>
#include <QString>

#include <optional>

// The image and press tracking of an on/off image switch. The image set
// comes from two image names (off and on); names of the form base-blue or
// base-graphite make a tinted set, others an untinted one. Linux has no
// control tint: the tint is blue unless set (tests force graphite).
// Tracking is a state machine fed by the button's press, move and release.
class QVThemeImageSwitchTypeCell
{
public:
    static constexpr quint64 kBlueControlTint = 1;
    static constexpr quint64 kGraphiteControlTint = 6;

    static constexpr char kOnImage[] = "kOnImage";
    static constexpr char kPressedOnImage[] = "kPressedOnImage";
    static constexpr char kOffImage[] = "kOffImage";
    static constexpr char kPressedOffImage[] = "kPressedOffImage";
    static constexpr char kBlueOnImage[] = "kBlueOnImage";
    static constexpr char kGraphiteOnImage[] = "kGraphiteOnImage";
    static constexpr char kBluePressedOnImage[] = "kBluePressedOnImage";
    static constexpr char kGraphitePressedOnImage[] = "kGraphitePressedOnImage";
    static constexpr char kBlueOffImage[] = "kBlueOffImage";
    static constexpr char kGraphiteOffImage[] = "kGraphiteOffImage";
    static constexpr char kBluePressedOffImage[] = "kBluePressedOffImage";
    static constexpr char kGraphitePressedOffImage[] = "kGraphitePressedOffImage";

    using ImageSet = QMap<QString, QPixmap>;

    // The set from the images named offName and onName (QVImageCatalog);
    // none, with a log line, when either name is empty. Only images that
    // exist go in.
    static std::optional<ImageSet> imagesWithDefaultImages(const QString &offName, const QString &onName);

    QVThemeImageSwitchTypeCell();

    void setImages(const ImageSet &images) { m_images = images; }
    const ImageSet &images() const { return m_images; }

    quint64 currentTint() const { return m_currentTint; }
    void setCurrentTint(quint64 tint) { m_currentTint = tint; }

    // The image for a state (1 on, anything else off), pressed or not; null
    // when the set has none.
    QPixmap imageWithState(qint64 state, bool isPressed) const;

    // ---- Press tracking ----------------------------------------------------
    // A press starts, inside the switch or not.
    void mouseDown(bool inside);
    // The pointer moved during the press; answers whether the pressed look changed.
    bool mouseDragged(bool inside);
    // The press ends; answers whether it ended inside (then the state
    // switches and the action goes out once).
    bool mouseUp();
    bool isTracking() const { return m_tracking; }
    bool isMouseDownInButton() const { return m_isMouseDownInButton; }

    // On becomes off, anything else on.
    static qint64 nextState(qint64 state) { return state == 1 ? 0 : 1; }

private:
    ImageSet m_images;
    quint64 m_currentTint = kBlueControlTint;
    bool m_isMouseDownInButton = false;
    bool m_tracking = false;
};
