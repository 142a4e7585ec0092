/*
 * Checks the small building blocks of the interface toolkit: layers, the gradient panel drawn with
 * them, the image switch with its cell, the image view, the check box's text field and the
 * truncating label. Painting is checked by rendering into an image and reading single pixels, and
 * input by sending mouse and key events to widgets in a shown window. Tests that use pictures
 * enter plain coloured pixmaps in the shared catalog under the names the widgets look up, so a
 * pixel's colour tells which picture was chosen. Their fixture empties the catalog after each
 * test.
 */
#include "TestEnv.h"

#include "library/ArrayMyExtensions.h"
#include "library/interface/QVButtonBehaviorTextField.h"
#include "library/interface/QVGradientBackView.h"
#include "library/interface/QVImageCatalog.h"
#include "library/interface/QVImageView.h"
#include "library/interface/QVLayer.h"
#include "library/interface/QVThemeImageSwitchButton.h"
#include "library/interface/QVTruncatingLabel.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

QString s(const char *text)
{
    return QString::fromUtf8(text);
}

// The fill is a single colour, so one pixel is enough to identify the picture.
QPixmap solid(const QColor &color, int w = 20, int h = 12)
{
    QPixmap pixmap(w, h);
    pixmap.fill(color);
    return pixmap;
}

// Base for tests that add images. The catalog is static, so names left over from one test could
// change which variants the next one finds; TearDown() runs even when an ASSERT ends the body
// early.
class ImageFixture : public testing::Test
{
protected:
    void TearDown() override { QVImageCatalog::removeAllAddedImages(); }
    void add(const char *name, const QColor &color) { QVImageCatalog::setImage(s(name), solid(color)); }
};

} // namespace

// ---- Layers -------------------------------------------------------------------

TEST(LayerTest, LookUpsAnswerDetachedLayersWhereThereIsNone)
{
    const QVLayer::Ptr root = QVLayer::create();
    const QVLayer::Ptr other = QVLayer::create(s("other"));
    root->addSublayer(other);
    // No content layer: nothing by name, and a detached "superLayer".
    EXPECT_EQ(root->layerWithName(s("textLayer")), nullptr);
    EXPECT_FALSE(root->layerWithNameExists(s("textLayer")));
    // With no content layer the answer is a fresh layer that hangs nowhere. Callers can use it
    // without a null check, but whatever they add to it is lost, as the next lines show.
    const QVLayer::Ptr detached = root->superLayer();
    ASSERT_TRUE(detached);
    EXPECT_EQ(detached->parentLayer(), nullptr);
    detached->addSublayer(QVLayer::create(s("lost")));
    EXPECT_FALSE(root->layerWithNameExists(s("lost")));

    // The name is what makes this the content layer. From here on lookups through the root search
    // inside it, which is why the bar is found although it is not a direct sublayer of the root.
    const QVLayer::Ptr content = QVLayer::create(s("superLayer"));
    root->addSublayer(content);
    const QVLayer::Ptr bar = QVLayer::create(s("determinate_bar"));
    content->addSublayer(bar);
    EXPECT_EQ(root->superLayer(), content);
    EXPECT_EQ(root->layerWithName(s("determinate_bar")), bar);
    EXPECT_TRUE(root->layerWithNameExists(s("determinate_bar")));
    EXPECT_FALSE(root->layerWithNameExists(s("Determinate_bar"))); // exact text

    // A missing sublayer is a new detached layer, never an existing one.
    const QVLayer::Ptr missing = root->sublayerWithName(s("nothing"));
    EXPECT_NE(missing, other);
    EXPECT_NE(missing, content);
    EXPECT_EQ(missing->parentLayer(), nullptr);
    EXPECT_FALSE(root->sublayerWithNameExists(s("nothing")));
    // Positions follow the order of adding: "other" is at 0 and "superLayer" at 1.
    EXPECT_EQ(QVLayer::indexOfItemInArray(root->sublayers(), s("superLayer")), 1);
    EXPECT_EQ(QVLayer::indexOfItemInArray(root->sublayers(), s("nothing")), kNotFound);
}

TEST(LayerTest, FadesRunHalfASecondOnTheOpacity)
{
    QVariantAnimation *in = QVLayer::fadeInAnimation();
    EXPECT_EQ(in->duration(), 500);
    EXPECT_EQ(in->startValue().toDouble(), 0.0);
    EXPECT_EQ(in->endValue().toDouble(), 1.0);
    // The object name carries the layer property that the animation drives.
    EXPECT_EQ(in->objectName(), s("opacity"));
    QVariantAnimation *out = QVLayer::fadeOutAnimation();
    EXPECT_EQ(out->startValue().toDouble(), 1.0);
    EXPECT_EQ(out->endValue().toDouble(), 0.0);
    // This one was not handed to a layer, so the caller still owns it. The other is passed to
    // addAnimation() and deleted there at its end.
    delete in;

    const QVLayer::Ptr layer = QVLayer::create();
    int steps = 0;
    // The guarded pointer turns null on deletion, which makes the end of the fade visible without
    // touching a freed object.
    QPointer<QVariantAnimation> running = out;
    layer->addAnimation(out, [&] { ++steps; });
    ASSERT_TRUE(testenv::waitFor([&] { return running.isNull(); })); // deleted when it ends
    // The fade must finish on its exact end value; a layer left at a small opacity would still
    // show faintly.
    EXPECT_DOUBLE_EQ(layer->opacity, 0.0);
    EXPECT_GT(steps, 0);

    // A layer that goes away mid-fade ends the fade quietly.
    QPointer<QVariantAnimation> orphan = QVLayer::fadeInAnimation();
    // Nothing else holds this layer, so it dies at the end of the statement while its fade has
    // barely begun. The animation must still be deleted and must not write to the dead layer.
    QVLayer::create()->addAnimation(orphan);
    ASSERT_TRUE(testenv::waitFor([&] { return orphan.isNull(); }));
}

TEST(LayerTest, GeometryWrittenYUpIsTurnedOver)
{
    // The title frame (0, -20, w, h) of a panel h high starts 20 below the top.
    EXPECT_EQ(QVLayer::flippedRect(QRectF(0, -20, 300, 200), 200), QRectF(0, 20, 300, 200));
    // The new y is the panel's height less the old y less the rectangle's height: 100 - 0 - 4 = 96
    // here, and 200 + 20 - 200 = 20 for the title above. Width, height and x stay as they are.
    EXPECT_EQ(QVLayer::flippedRect(QRectF(5, 0, 10, 4), 100), QRectF(5, 96, 10, 4)); // at the bottom
    // The shadow offset (4, -4): 4 to the right and 4 down.
    EXPECT_EQ(QVLayer::flippedOffset(QPointF(4, -4)), QPointF(4, 4));
}

TEST(LayerTest, ASublayerThatOutlivesItsLayerCanBeAddedElsewhere)
{
    // The test's own reference keeps this layer alive after its parent is gone. The dying parent
    // has to clear the link back to itself, or the child would keep a dangling parent.
    QVLayer::Ptr kept = QVLayer::create(s("kept"));
    {
        QVLayer::Ptr gone = QVLayer::create();
        gone->addSublayer(kept);
        EXPECT_EQ(kept->parentLayer(), gone.get());
    }
    EXPECT_EQ(kept->parentLayer(), nullptr);
    // Removing a layer that has no parent must do nothing, and must not stop it from being added
    // elsewhere.
    kept->removeFromSuperlayer();
    QVLayer::Ptr next = QVLayer::create();
    next->addSublayer(kept);
    EXPECT_EQ(kept->parentLayer(), next.get());
    ASSERT_EQ(next->sublayers().size(), 1u);
}

TEST(LayerTest, TheBorderLiesAboveTheSublayersAndTheCornersRoundTheClip)
{
    QVLayer::Ptr layer = QVLayer::create();
    layer->frame = QRectF(0, 0, 40, 20);
    layer->borderColor = Qt::red;
    layer->borderWidth = 2;
    layer->cornerRadius = 6;
    layer->masksToBounds = true;
    QVLayer::Ptr cover = QVLayer::create();
    cover->frame = QRectF(-10, -10, 60, 40); // more than the whole layer
    // Two equal stops make the gradient a plain blue fill, so the pixel checks do not depend on
    // the position.
    cover->gradientStops = {{0.0, Qt::blue}, {1.0, Qt::blue}};
    layer->addSublayer(cover);
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        // The painter is confined to this block because painting has to be finished before the
        // pixels are read.
        QPainter painter(&image);
        layer->paint(&painter);
    }
    // The pixel at (0, 10) lies inside the 2 wide border on the left edge, and (20, 10) is the
    // middle. The corner pixel (0, 0) is farther than the radius of 6 from the arc's centre at (6,
    // 6), so it must keep the black the image was filled with.
    EXPECT_GT(qRed(image.pixel(0, 10)), 200) << "the border over the sublayer";
    EXPECT_LT(qBlue(image.pixel(0, 10)), 60);
    EXPECT_GT(qBlue(image.pixel(20, 10)), 200) << "the sublayer inside";
    EXPECT_LT(qBlue(image.pixel(0, 0)) + qRed(image.pixel(0, 0)), 60) << "the corner clipped";
}

// ---- The gradient panel -------------------------------------------------------

TEST(GradientBackViewTest, AViewWithoutSizeInstallsNothing)
{
    QVGradientBackView view;
    // A width of 0 is enough to count as no size, even with a height. The caller still gets a
    // usable, empty layer and the radius is remembered, but neither a root layer nor a shadow is
    // installed.
    view.resize(0, 120);
    const QVLayer::Ptr answered = view.backgroundLayerWithTitle(s("Title"), 8);
    ASSERT_TRUE(answered);
    EXPECT_TRUE(answered->sublayers().empty());
    EXPECT_EQ(view.rootLayer(), nullptr);
    EXPECT_EQ(view.graphicsEffect(), nullptr);
    EXPECT_EQ(view.radius(), 8);
}

TEST(GradientBackViewTest, ThePanelsLayersShadowAndTitleFrame)
{
    QVGradientBackView view;
    view.resize(300, 200);
    const QVLayer::Ptr root = view.backgroundLayerWithTitle(s("Settings"), 10);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, s("superLayer"));
    ASSERT_TRUE(root->sublayerWithNameExists(s("gradientLayer")));
    ASSERT_TRUE(root->sublayerWithNameExists(s("textLayer")));
    auto *shadow = qobject_cast<QGraphicsDropShadowEffect *>(view.graphicsEffect());
    ASSERT_TRUE(shadow);
    EXPECT_EQ(shadow->offset(), QPointF(4, 4));
    EXPECT_EQ(shadow->blurRadius(), 10);
    EXPECT_NEAR(shadow->color().alphaF(), 0.5, 0.01);
    const QVLayer::Ptr text = root->sublayerWithName(s("textLayer"));
    // The title layer is as large as the panel and only moved down by 20, so its lower part
    // reaches past the panel's edge.
    EXPECT_EQ(text->frame, QRectF(0, 20, 300, 200));
    EXPECT_EQ(text->font.pointSizeF(), 16);
    EXPECT_EQ(text->text, s("Settings"));
    view.resize(400, 100);
    // Laying out again changes the frames of the existing layers: the text pointer taken before
    // the resize sees the new frame. The title stays 20 below the top whatever the height is.
    view.drawLayer();
    EXPECT_EQ(root->sublayerWithName(s("gradientLayer"))->frame, QRectF(0, 0, 400, 100));
    EXPECT_EQ(text->frame, QRectF(0, 20, 400, 100));

    QVGradientBackView untitled;
    untitled.resize(50, 50);
    EXPECT_FALSE(untitled.backgroundLayerWithTitle(QString(), 4)->sublayerWithNameExists(s("textLayer")));
}

TEST(GradientBackViewTest, ColoursOfBothAppearancesWithLevelsAboveOneShownWhite)
{
    struct Case
    {
        bool dark;
        double fill, stroke, bottom, top, title;
    };
    const Case cases[] = {{true, 0.28, 0.27, 0.11, 0.18, 0.867}, {false, 1.0, 0.753, 0.90, 1.0, 0.333}};
    for (const Case &c : cases) {
        // The colours depend only on the flag passed in, so both appearances can be checked
        // without touching a palette.
        const auto colors = QVGradientBackView::colorsForAppearance(c.dark);
        EXPECT_NEAR(colors.fill.redF(), c.fill, 0.002) << c.dark;
        EXPECT_NEAR(colors.stroke.redF(), c.stroke, 0.002) << c.dark;
        EXPECT_NEAR(colors.gradientBottom.redF(), c.bottom, 0.002) << c.dark;
        EXPECT_NEAR(colors.gradientTop.redF(), c.top, 0.002) << c.dark;
        // The upper end of the gradient is fully transparent, so the panel's fill shows through at
        // the top.
        EXPECT_EQ(colors.gradientTop.alphaF(), 0.0f);
        EXPECT_NEAR(colors.title.redF(), c.title, 0.002) << c.dark;
        // Plain RGB: an extended-range colour differs from its RGB form.
        EXPECT_EQ(colors.fill, colors.fill.toRgb());
    }
}

TEST(GradientBackViewTest, TheGradientsFirstColourLiesAtTheBottom)
{
    QVGradientBackView view;
    // The panel picks its appearance from the palette. A fixed white window with black text keeps
    // the result independent of the desktop's theme.
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    view.setPalette(light);
    view.resize(100, 200);
    view.backgroundLayerWithTitle(QString(), 6);
    QImage image(100, 200, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        view.rootLayer()->paint(&painter);
    }
    // Light: white at the top, 0.90 grey at the bottom.
    EXPECT_GT(qRed(image.pixel(50, 10)), 250);
    // A level of 0.90 is about 230 of 255, and row 190 lies just short of the bottom, hence the
    // band from 221 to 234. A gradient laid the wrong way round would be near white here.
    EXPECT_LT(qRed(image.pixel(50, 190)), 235);
    EXPECT_GT(qRed(image.pixel(50, 190)), 220);
}

// ---- The image switch ---------------------------------------------------------

TEST_F(ImageFixture, ImageSetsByNameWithTintAndPressedVariants)
{
    add("switch", Qt::red);
    add("switch-pressed", Qt::darkRed);
    add("on", Qt::green);
    // The tint is part of the name. The graphite variants are looked up by swapping the word, so
    // "toggle-blue" leads to "toggle-graphite" and "toggle-graphite-pressed".
    add("toggle-blue", Qt::blue);
    add("toggle-blue-pressed", Qt::darkBlue);
    add("toggle-graphite-pressed", Qt::darkGray);
    using Cell = QVThemeImageSwitchTypeCell;
    struct Case
    {
        const char *off;
        QStringList keys;
    };
    const Case cases[] = {
        {"switch", {s("kOffImage"), s("kPressedOffImage"), s("kOnImage")}},
        // No switch-graphite image: no graphite key for the off state.
        {"toggle-blue", {s("kBlueOffImage"), s("kBluePressedOffImage"), s("kGraphitePressedOffImage"), s("kOnImage")}},
    };
    for (const Case &c : cases) {
        const auto set = Cell::imagesWithDefaultImages(s(c.off), s("on"));
        ASSERT_TRUE(set.has_value()) << c.off;
        // A key is present only when its image exists. The order of the keys carries no meaning,
        // so both lists are sorted before they are compared.
        QStringList keys = set->keys();
        QStringList expected = c.keys;
        keys.sort();
        expected.sort();
        EXPECT_EQ(keys, expected) << c.off;
    }
    // Both base names are required: without either of them there is no set, which differs from a
    // set with few keys.
    EXPECT_FALSE(Cell::imagesWithDefaultImages(s("switch"), QString()).has_value());
    EXPECT_FALSE(Cell::imagesWithDefaultImages(QString(), s("on")).has_value());
    // The lookup happens when a set is built, so an image added later appears in the next set.
    add("toggle-graphite", Qt::gray);
    EXPECT_TRUE(Cell::imagesWithDefaultImages(s("toggle-blue"), s("on"))->contains(s("kGraphiteOffImage")));
}

TEST_F(ImageFixture, ChoosingAnImageFollowsTintPressAndState)
{
    add("toggle-blue", Qt::blue);
    add("toggle-blue-pressed", Qt::darkBlue);
    add("on", Qt::green);
    QVThemeImageSwitchTypeCell cell;
    cell.setImages(*QVThemeImageSwitchTypeCell::imagesWithDefaultImages(s("toggle-blue"), s("on")));
    // A null picture gives an invalid colour, so a missing image fails the comparison instead of
    // reading a pixel that is not there.
    auto colour = [](const QPixmap &p) { return p.isNull() ? QColor() : QColor(p.toImage().pixel(1, 1)); };
    // No tint has been set yet, so this also shows that a new cell starts out with the blue one.
    EXPECT_EQ(colour(cell.imageWithState(0, false)), QColor(Qt::blue));
    EXPECT_EQ(colour(cell.imageWithState(-1, true)), QColor(Qt::darkBlue)); // mixed counts as off
    EXPECT_EQ(colour(cell.imageWithState(1, true)), QColor(Qt::green));     // no pressed on image: the plain one
    cell.setCurrentTint(QVThemeImageSwitchTypeCell::kGraphiteControlTint);
    // Graphite without a graphite image: no image (no crash on a null pixmap).
    EXPECT_TRUE(cell.imageWithState(0, false).isNull());
    // The on image has no tint variants, so changing the tint leaves it alone.
    EXPECT_EQ(colour(cell.imageWithState(1, false)), QColor(Qt::green));
}

TEST(SwitchCellTest, PressTrackingAsAStateMachine)
{
    QVThemeImageSwitchTypeCell cell;
    // The cell is tested without a widget: the flags passed in say whether the pointer is inside
    // the button.
    cell.mouseDown(true);
    EXPECT_TRUE(cell.isMouseDownInButton());
    // The answer tells whether inside or outside has changed, which is when the button needs a
    // redraw.
    EXPECT_TRUE(cell.mouseDragged(false));
    EXPECT_FALSE(cell.mouseDragged(false)); // no change, no redraw
    EXPECT_FALSE(cell.mouseUp());           // released outside
    // The press starts outside this time. What decides the release is where the pointer was last,
    // so dragging in before letting go counts as a hit.
    cell.mouseDown(false);
    EXPECT_TRUE(cell.mouseDragged(true));
    EXPECT_TRUE(cell.mouseUp());
    EXPECT_FALSE(cell.isTracking());
    EXPECT_FALSE(cell.mouseDragged(true)); // no press: nothing
    // Only 1 leads to 0; both off and mixed (-1) lead to 1.
    EXPECT_EQ(QVThemeImageSwitchTypeCell::nextState(1), 0);
    EXPECT_EQ(QVThemeImageSwitchTypeCell::nextState(0), 1);
    EXPECT_EQ(QVThemeImageSwitchTypeCell::nextState(-1), 1);
}

TEST_F(ImageFixture, TheSwitchTogglesOnceOnAReleaseInsideAndNotAfterLeaving)
{
    add("sw", Qt::red);
    add("sw-pressed", Qt::darkRed);
    add("sw_on", Qt::green);
    QWidget window;
    auto *button = new QVThemeImageSwitchButton(s("sw"), s("sw_on"), &window);
    button->setGeometry(10, 10, 20, 12);
    window.resize(100, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The state is read inside the handler, so the list shows both how often the action came and
    // whether the new state was already set when it did.
    QList<qint64> statesAtAction;
    QObject::connect(button, &QAbstractButton::clicked, [&] { statesAtAction.append(button->state()); });
    // Both points are in the button's own coordinates. The button is 20 by 12, so (10, 6) is its
    // middle and (60, 40) is well outside it.
    const QPoint inside(10, 6);
    const QPoint outside(60, 40);

    // Press, leave, release: nothing.
    QTest::mousePress(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(QColor(button->currentImage().toImage().pixel(1, 1)), QColor(Qt::darkRed));
    // A drag is a move in which no button changes while the left one is held, hence NoButton
    // followed by LeftButton.
    QMouseEvent leave(QEvent::MouseMove, QPointF(outside), button->mapToGlobal(QPointF(outside)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(QColor(button->currentImage().toImage().pixel(1, 1)), QColor(Qt::red));
    QTest::mouseRelease(button, Qt::LeftButton, {}, outside);
    EXPECT_EQ(button->state(), 0);
    EXPECT_TRUE(statesAtAction.isEmpty());

    // Press and release inside: one toggle, one action, the new state already set.
    QTest::mouseClick(button, Qt::LeftButton, {}, inside);
    EXPECT_EQ(button->state(), 1);
    EXPECT_EQ(statesAtAction, QList<qint64>{1});
    EXPECT_EQ(QColor(button->currentImage().toImage().pixel(1, 1)), QColor(Qt::green));
    EXPECT_TRUE(button->isChecked());

    // The keyboard's press acts the same.
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(button->state(), 0);
    EXPECT_EQ(statesAtAction, (QList<qint64>{1, 0}));
    button->setNewState(1);
    EXPECT_EQ(statesAtAction.size(), 2); // setNewState sends nothing
    EXPECT_FALSE(button->accessibleName().isEmpty());
}

TEST_F(ImageFixture, TheSwitchTellsItsStateAndItsActionsActForAScreenReader)
{
    add("sw", Qt::red);
    add("sw_on", Qt::green);
    QWidget window;
    auto *button = new QVThemeImageSwitchButton(s("sw"), s("sw_on"), &window);
    window.show();
    QList<qint64> statesAtAction;
    QObject::connect(button, &QAbstractButton::clicked, [&] { statesAtAction.append(button->state()); });
    // Qt keeps and owns this interface, so the test must not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_FALSE(accessible->state().checked);
    // The accessible state has to follow a change made by code too, although such a change sends
    // no action.
    button->setNewState(1);
    EXPECT_TRUE(accessible->state().checked) << "a state set by the program shows too";
    button->setNewState(0);

    QAccessibleActionInterface *actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
    for (const QString &name : {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(actions->actionNames().contains(name));
        // The loop runs on one button, so press takes it from 0 to 1 and toggle takes it back to
        // 0. Comparing with the state before each action covers both directions.
        const qint64 before = button->state();
        const qsizetype sent = statesAtAction.size();
        actions->doAction(name);
        EXPECT_NE(button->state(), before) << "each offered action switches";
        EXPECT_EQ(accessible->state().checked, button->state() == 1);
        EXPECT_EQ(statesAtAction.size(), sent + 1) << "and sends the action once";
    }
}

// ---- The image view -------------------------------------------------------------

TEST_F(ImageFixture, TheImageViewGhostsWhileDisabledAndComesBackWhole)
{
    add("badge", Qt::blue);
    QVImageView view;
    view.setName(s("badge"));
    EXPECT_FALSE(view.isEnabled()); // until the first setEnabled
    view.setEnabled(false);
    EXPECT_FALSE(view.isEnabled());
    // The view has its own isEnabled(), which hides the one of QWidget; the qualified call asks
    // the base class.
    EXPECT_TRUE(view.QWidget::isEnabled()); // the widget itself stays live
    const QImage ghost = view.shownImage().toImage();
    // The ghost is drawn at half opacity, about 128 of 255.
    EXPECT_NEAR(qAlpha(ghost.pixel(5, 5)), 128, 8);
    view.setEnabled(true);
    EXPECT_EQ(qAlpha(view.shownImage().toImage().pixel(5, 5)), 255);

    // Without a name, the given image; re-enabling never keeps a ghost of a ghost.
    QVImageView unnamed;
    unnamed.setImage(solid(Qt::red));
    unnamed.setEnabled(false);
    // Disabling twice must start from the original picture both times. Ghosting the ghost would
    // halve the alpha again, to about 64, and enabling could not bring the full picture back.
    unnamed.setEnabled(false);
    EXPECT_NEAR(qAlpha(unnamed.shownImage().toImage().pixel(5, 5)), 128, 8);
    unnamed.setEnabled(true);
    EXPECT_EQ(qAlpha(unnamed.shownImage().toImage().pixel(5, 5)), 255);

    // A name without an image: no image, no crash, the flag untouched.
    QVImageView missing;
    missing.setName(s("no-such-image"));
    // Without a picture the call stops early, so the view still reports itself as disabled after
    // being told to enable.
    missing.setEnabled(true);
    EXPECT_TRUE(missing.shownImage().isNull());
    EXPECT_FALSE(missing.isEnabled());
}

TEST_F(ImageFixture, TheImageViewReloadsItsNamedImageWhenThePaletteChanges)
{
    add("badge", Qt::blue);
    QVImageView view;
    view.setName(s("badge"));
    view.setEnabled(true);
    // Adding under the same name replaces the catalog's entry, while the view goes on showing the
    // blue picture it has already loaded.
    add("badge", Qt::yellow); // the image of the other appearance
    QPalette dark;
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    // Setting a palette delivers the change event at once, so the new picture can be checked
    // without waiting.
    view.setPalette(dark);
    EXPECT_EQ(QColor(view.shownImage().toImage().pixel(2, 2)), QColor(Qt::yellow));
}

// ---- The check box's text -------------------------------------------------------

namespace {

// Sets a text field beside a check box in a shown window, wired as a caller would do it: the field
// only sends its action, and the handler notes the sender and clicks the box.
class TextFieldTest : public testing::Test
{
protected:
    void SetUp() override
    {
        window.resize(300, 80);
        box = new QCheckBox(&window);
        box->setGeometry(5, 5, 20, 20);
        field = new QVButtonBehaviorTextField(s("Include <b>hidden</b> files"), &window);
        field->setGeometry(30, 5, 250, 20);
        field->setCheckBtn(box);
        QObject::connect(field, &QVButtonBehaviorTextField::action, [this](QVButtonBehaviorTextField *sender) {
            senders.append(sender);
            box->click();
        });
        window.show();
        // A fatal failure in SetUp() makes googletest skip the test body, so the tests can rely on
        // a shown window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Sends the field a drag with the left button held. The point is in the field's own
    // coordinates and may lie outside its text.
    void move(const QPoint &to)
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), field->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(field, &event);
    }

    QWidget window;
    // The window owns both widgets as their parent, so nothing has to be deleted by hand.
    QCheckBox *box = nullptr;
    QVButtonBehaviorTextField *field = nullptr;
    QList<QVButtonBehaviorTextField *> senders;
};

} // namespace

TEST_F(TextFieldTest, ItsTextIsPlainAndItsValidRectIsTheTextAndTheBox)
{
    EXPECT_EQ(field->textFormat(), Qt::PlainText);
    const QRectF valid = field->validRect();
    EXPECT_EQ(valid.topLeft(), QPointF(0, 0));
    EXPECT_EQ(valid.height(), box->height());
    // The width is that of the text plus 2, and the height comes from the box, not from the field.
    EXPECT_NEAR(valid.width(), QFontMetricsF(field->font()).horizontalAdvance(field->text()) + 2, 1.0);
    EXPECT_EQ(field->buddy(), box);
    field->setCheckBtn(nullptr);
    // With no box the area has no height, so no click on the text can count as one on a box.
    EXPECT_EQ(field->validRect().height(), 0);
}

TEST_F(TextFieldTest, AClickOnTheTextActsAsAClickOnTheBox)
{
    QTest::mousePress(field, Qt::LeftButton, {}, QPoint(5, 5));
    // The press only shows the box as held down; it is checked after the release, through the
    // action.
    EXPECT_TRUE(box->isDown());
    QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(box->isDown());
    EXPECT_EQ(senders, QList<QVButtonBehaviorTextField *>{field});
    EXPECT_TRUE(box->isChecked());
}

TEST_F(TextFieldTest, DraggingOffTheTextTakesTheHighlightAwayAfterTheFirstMove)
{
    QTest::mousePress(field, Qt::LeftButton, {}, QPoint(5, 5));
    // The point is still on the 250 wide field but past the end of its text, so the drag leaves
    // the valid area without leaving the widget.
    move(QPoint(240, 5)); // the first drag only starts the drag
    EXPECT_TRUE(box->isDown());
    // The same point again: the second move is the first to be compared with the text's area, and
    // it lifts the highlight.
    move(QPoint(240, 5));
    EXPECT_FALSE(box->isDown());
    QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(240, 5));
    EXPECT_TRUE(senders.isEmpty());
    EXPECT_FALSE(box->isChecked());
}

TEST_F(TextFieldTest, TheTextOfADisabledOrHiddenBoxOrBesideTheTextIsAnOrdinaryClick)
{
    // Three clicks that must not act: on a disabled box, on a hidden one and beside the text. The
    // checks come once at the end, because any action would have stayed in the senders list, even
    // if a second one had turned the box back off.
    box->setEnabled(false);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    box->setEnabled(true);
    box->hide();
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, 5));
    box->show();
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(245, 5)); // beyond the text
    EXPECT_TRUE(senders.isEmpty());
    EXPECT_FALSE(box->isDown());
    EXPECT_FALSE(box->isChecked());
}

// A cell's field cuts a long name at the tail and keeps the whole text for
// its readers; markup stays characters.
TEST(TruncatingLabelTest, ANarrowLabelShowsTheHeadOfItsTextAndAnEllipsis)
{
    QVTruncatingLabel label;
    const QString name = QStringLiteral("<b>Inbox</b> of the photos taken in 2026 &amp; later");
    label.setText(name);
    // The width is measured with the label's own font, so the whole text fits whatever font the
    // machine has.
    label.resize(label.fontMetrics().horizontalAdvance(name) + 10, 20);
    EXPECT_EQ(label.shownText(), name) << "room enough: the whole text";
    label.resize(60, 20);
    const QString shown = label.shownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without its last character, the ellipsis, the shown text must be an exact beginning of the
    // name: the cut is at the tail, and the tags and the entity are kept as typed.
    EXPECT_TRUE(name.startsWith(shown.chopped(1)));
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), 60);
    // Only the display is shortened; anyone asking the label for its text still gets the full
    // name.
    EXPECT_EQ(label.text(), name);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    // A normal label would ask for room for its text, and a layout would then refuse to make the
    // cell narrower.
    EXPECT_LE(label.minimumSizeHint().width(), 1) << "it never widens its cell";
}
