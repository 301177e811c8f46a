// The window as a desktop program: keyboard focus, the paints the window system
// asks for, the face the labels are set in, title-bar buttons, the pointer a
// pressed control keeps, Shift as the events report it, and the picture under a
// scale factor. CTest runs this suite at scale 1, under QT_SCALE_FACTOR 2 and
// 1.5, and on an offscreen screen that reports a device pixel ratio of 2;
// ULVO_EXPECTED_SCALE names the factor the run must see.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QExposeEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/api/gdi.h"
#include "tests/main_window_fixture.h"

namespace {

class DesktopTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // As the window system activates a window it has just mapped.
        dialog()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog()));
        dispatchAll();
    }

    QWindow* window() { return dialog()->windowHandle(); }
    QPoint centreOf(int id) { return control(id)->geometry().center(); }

    // The keys a person might press, delivered as the window system delivers
    // them: to the window, which hands them to its focus, if any.
    void pressKeys(std::initializer_list<Qt::Key> keys)
    {
        for (Qt::Key key : keys) {
            QTest::keyClick(window(), key);
            if (dispatchAll().quit || !IsWindow(mainWindow)) {
                ADD_FAILURE() << "key " << key << " closed the window";
                return;
            }
        }
    }

    // Everything a key could change: the voices, every field and box, the title.
    struct Snapshot {
        std::array<double, kVoiceCount> depth{}, volume{};
        std::array<int, kVoiceCount> enabled{}, gate{};
        std::array<std::string, 6> fields;
        std::array<UINT, kVoiceCount> boxes{};
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot()
    {
        Snapshot s;
        for (int v = 0; v < kVoiceCount; ++v) {
            s.depth[v] = voiceTable[v].depth;
            s.volume[v] = voiceTable[v].volume;
            s.enabled[v] = voiceTable[v].enabled;
            s.gate[v] = voiceTable[v].gate;
            s.fields[v] = fieldText(kDepthField[v]);
            s.fields[3 + v] = fieldText(kVolumeField[v]);
            s.boxes[v] = IsDlgButtonChecked(mainWindow, kToneCheckBox[v]);
        }
        return s;
    }
    void typeText(const char* text)
    {
        for (const char* c = text; *c; ++c) QTest::keyClick(window(), *c);
    }
    void clickInto(int id)
    {
        QTest::mouseClick(window(), Qt::LeftButton, {}, centreOf(id));
        dispatchAll();
    }
};

const std::initializer_list<Qt::Key> kEverydayKeys = {
    Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_A,
    Qt::Key_C,     Qt::Key_Q,      Qt::Key_X,     Qt::Key_0,   Qt::Key_1,      Qt::Key_9,
    Qt::Key_Minus, Qt::Key_Plus,   Qt::Key_Left,  Qt::Key_Down};

TEST_F(DesktopTest, NoControlHasTheFocusUntilOneIsClicked)
{
    ASSERT_TRUE(dialog()->isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    // Activated again, as after the person switched windows and came back.
    QApplication::setActiveWindow(nullptr);
    dialog()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog()));
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(DesktopTest, KeysAfterStartAndAfterPlayingChangeNothing)
{
    const Snapshot atStart = snapshot();
    pressKeys(kEverydayKeys);
    ASSERT_TRUE(IsWindow(mainWindow));
    EXPECT_EQ(snapshot(), atStart);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);

    // Playing on the pad gives no control the focus either.
    QTest::mousePress(window(), Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseMove(window(), QPoint(240, 160));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(240, 160));
    dispatchAll();
    const Snapshot afterPlaying = snapshot();
    EXPECT_EQ(voiceTable[0].padX, 240);
    pressKeys(kEverydayKeys);
    ASSERT_TRUE(IsWindow(mainWindow));
    EXPECT_EQ(snapshot(), afterPlaying);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
}

TEST_F(DesktopTest, AClickedControlTakesTheFocusAndAnswersItsOwnKeys)
{
    // A step button: the click steps, then Space steps again.
    voiceTable[1].depth = 1.0;
    clickInto(kDepthDown2);
    EXPECT_EQ(QApplication::focusWidget(), control(kDepthDown2));
    EXPECT_NEAR(voiceTable[1].depth, 0.9, 1e-12);
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_EQ(dispatchAll().paints, 1);
    EXPECT_NEAR(voiceTable[1].depth, 0.8, 1e-12);
    EXPECT_EQ(fieldText(kDepthField[1]), "0.80");
    // Enter, Tab, Escape and arrows neither click it nor move the focus on.
    pressKeys({Qt::Key_Return, Qt::Key_Enter, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Right, Qt::Key_Down});
    ASSERT_TRUE(IsWindow(mainWindow));
    EXPECT_NEAR(voiceTable[1].depth, 0.8, 1e-12);
    EXPECT_EQ(QApplication::focusWidget(), control(kDepthDown2));

    // A check box: the click switches the voice off, Space on again.
    clickInto(kToneCheckBox[2]);
    EXPECT_EQ(QApplication::focusWidget(), control(kToneCheckBox[2]));
    EXPECT_EQ(voiceTable[2].enabled, 0);
    QTest::keyClick(window(), Qt::Key_Space);
    dispatchAll();
    EXPECT_EQ(voiceTable[2].enabled, 1);

    // A field: typing goes into it.
    clickInto(kVolumeField[2]);
    EXPECT_EQ(QApplication::focusWidget(), control(kVolumeField[2]));
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    typeText("0.5");
    dispatchAll();
    EXPECT_EQ(voiceTable[2].volume, 0.5);
    EXPECT_TRUE(IsWindow(mainWindow));
}

TEST_F(DesktopTest, EveryExposeIsOnePaintThatRewritesTheFields)
{
    clickInto(kVolumeField[1]);
    QTest::keyClick(window(), Qt::Key_A, Qt::ControlModifier);
    typeText("0.5");
    EXPECT_EQ(dispatchAll().paints, 0);
    ASSERT_EQ(fieldText(kVolumeField[1]), "0.5");
    // The window system asks three times before the program gets to paint.
    for (int i = 0; i < 3; ++i) {
        QExposeEvent expose(QRegion(0, 0, 638, 451));
        QCoreApplication::sendEvent(window(), &expose);
    }
    EXPECT_EQ(dispatchAll().paints, 1);
    EXPECT_EQ(fieldText(kVolumeField[1]), "0.50");
    // Served, so the next expose is a paint of its own.
    QExposeEvent again(QRegion(0, 0, 10, 10));
    QCoreApplication::sendEvent(window(), &again);
    EXPECT_EQ(dispatchAll().paints, 1);
}

TEST_F(DesktopTest, HiddenAndShownAgainIsOnePaint)
{
    dialog()->hide();  // as when it is minimised
    EXPECT_EQ(dispatchAll().paints, 0);
    SetWindowTextA(mainWindow, "stale");
    dialog()->show();  // restored
    EXPECT_EQ(dispatchAll().paints, 1);
    EXPECT_EQ(title().rfind("fp1=", 0), 0u) << title();
}

TEST_F(DesktopTest, MovedToAnotherScreenIsOnePaint)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) GTEST_SKIP() << "one screen";
    QScreen* other = screens[0] == window()->screen() ? screens[1] : screens[0];
    SetWindowTextA(mainWindow, "stale");
    window()->setScreen(other);
    ASSERT_EQ(window()->screen(), other);
    EXPECT_EQ(dispatchAll().paints, 1);
    EXPECT_EQ(title().rfind("fp1=", 0), 0u) << title();
    EXPECT_EQ(dialog()->size(), QSize(638, 451));
}

TEST_F(DesktopTest, EveryLabelFitsItsRectangleInTheFaceActuallyUsed)
{
    int labels = 0;
    for (QLabel* label : dialog()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->text().isEmpty()) continue;  // the pad picture
        ++labels;
        const QFont font = label->font();
        // The template's face is missing here; its metric twin stands in.
        EXPECT_EQ(QFontInfo(font).family(), "IPAPGothic") << label->text().toStdString();
        EXPECT_EQ(QFontInfo(font).pixelSize(), 12);  // 9 points on the 96 dpi the dialog units assume
        const QFontMetricsF metrics(font);
        const QRectF box = label->contentsRect();
        const QString text = label->text();
        EXPECT_LE(metrics.horizontalAdvance(text), box.width()) << text.toStdString();
        // The ink, placed as the label places it (top, left or centred), stays inside.
        const double left = label->alignment() & Qt::AlignHCenter
                                ? (box.width() - metrics.horizontalAdvance(text)) / 2
                                : 0.0;
        const QRectF ink = metrics.tightBoundingRect(text).translated(left, metrics.ascent());
        EXPECT_TRUE(QRectF(0, 0, box.width(), box.height()).contains(ink))
            << text.toStdString() << " ink " << ink.x() << ',' << ink.y() << ' ' << ink.width() << 'x'
            << ink.height();
    }
    EXPECT_EQ(labels, 16);
}

TEST_F(DesktopTest, TitleBarOffersCloseAndMinimiseOnAFixedSize)
{
    const Qt::WindowFlags flags = dialog()->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowFullscreenButtonHint);
    EXPECT_EQ(window()->minimumSize(), QSize(638, 451));
    EXPECT_EQ(window()->maximumSize(), QSize(638, 451));
}

TEST_F(DesktopTest, ControlsKeepThePointerTheyWerePressedOn)
{
    const auto gates = [] { return std::array<int, 3>{voiceTable[0].gate, voiceTable[1].gate, voiceTable[2].gate}; };
    // A note left sounding: released off the pad.
    QTest::mousePress(window(), Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(600, 400));
    dispatchAll();
    ASSERT_EQ(gates(), (std::array<int, 3>{1, 1, 1}));
    const int padX = voiceTable[0].padX;

    for (int id : {kDepthDown2, kVolumeUp3, kToneCheckBox[1], kVolumeField[0], kCloseButton}) {
        const Snapshot before = snapshot();
        // Pressed, dragged onto the pad and released there.
        QTest::mousePress(window(), Qt::LeftButton, {}, centreOf(id));
        QTest::mouseMove(window(), QPoint(300, 300));
        QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(310, 300));
        dispatchAll();
        ASSERT_TRUE(IsWindow(mainWindow)) << id;
        EXPECT_EQ(gates(), (std::array<int, 3>{1, 1, 1})) << id;
        EXPECT_EQ(voiceTable[0].padX, padX) << id;  // the pad saw no move either
        if (id != kVolumeField[0]) {
            EXPECT_EQ(snapshot(), before) << id;  // and the control was not clicked
        }
    }
    // A press that starts on the pad still ends on it.
    QTest::mousePress(window(), Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, QPoint(210, 110));
    dispatchAll();
    EXPECT_EQ(gates(), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(DesktopTest, ShiftIsWhatTheLatestEventReported)
{
    // Shift held while the keyboard was elsewhere: only the moves tell.
    QTest::mouseMove(window(), QPoint(225 + 30, 225 - 40));  // radius 50
    dispatchAll();
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    QTest::mouseEvent(QTest::MouseMove, window(), Qt::NoButton, Qt::ShiftModifier, QPoint(125, 225));
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT), 0);
    dispatchAll();
    EXPECT_EQ(voiceTable[0].radius, 50.0);  // held
    QTest::mouseEvent(QTest::MouseMove, window(), Qt::NoButton, {}, QPoint(125, 226));
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    dispatchAll();
    EXPECT_NEAR(voiceTable[0].radius, std::hypot(100.0, 1.0), 1e-12);
    // The key alone, before any move.
    QTest::keyPress(window(), Qt::Key_Shift);
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT), 0);
    QTest::keyRelease(window(), Qt::Key_Shift);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    EXPECT_EQ(GetAsyncKeyState('A'), 0);
}

TEST_F(DesktopTest, TheCaptionGoesToTheWindowSystemOnlyWhenItChanges)
{
    struct TitleChanges : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::WindowTitleChange) ++count;
            return false;
        }
    } changes;
    window()->installEventFilter(&changes);
    dialog()->installEventFilter(&changes);
    const std::string shown = title();
    SetWindowTextA(mainWindow, shown.c_str());
    EXPECT_EQ(changes.count, 0);
    SetWindowTextA(mainWindow, "fp1=1234.00  ");
    const int perChange = changes.count;
    EXPECT_GT(perChange, 0);
    SetWindowTextA(mainWindow, "fp1=1234.00  ");
    PostMessageA(mainWindow, WM_PAINT, 0, 0);  // a repaint with the frequency unchanged
    dispatchAll();
    SetWindowTextA(mainWindow, title().c_str());
    EXPECT_EQ(changes.count, 2 * perChange);  // the paint's own title, then nothing more
}

// What the pad shows, grabbed at the device's pixels, is the surface GDI drew,
// each pixel an exact block at whole-number factors; the balls sit at the
// pointer's logical position.
TEST_F(DesktopTest, ScaledPadKeepsItsLogicalSizeAndStaysCrisp)
{
    const char* expected = std::getenv("ULVO_EXPECTED_SCALE");
    const double scale = expected ? std::atof(expected) : 1.0;
    ASSERT_DOUBLE_EQ(dialog()->devicePixelRatioF(), scale);
    EXPECT_EQ(dialog()->size(), QSize(638, 451));

    PostMessageA(mainWindow, WM_PAINT, 0, 0);
    dispatchAll();
    QTest::mouseMove(window(), QPoint(300, 200));
    PostMessageA(mainWindow, WM_PAINT, 0, 0);
    dispatchAll();
    EXPECT_EQ(voiceTable[0].padX, 300);
    EXPECT_EQ(voiceTable[0].padY, 200);

    std::vector<uint32_t> surface(450 * 450);
    HDC dc = GetDC(mainWindow);
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 450; ++x) surface[y * 450 + x] = GetPixel(dc, x, y);
    ReleaseDC(mainWindow, dc);
    // The marker's centre is drawn at the pointer.
    const uint32_t centre = surface[200 * 450 + 300];
    EXPECT_NE(centre, surface[190 * 450 + 300]);

    const QImage shown = dialog()->grab(QRect(0, 0, 450, 450)).toImage().convertToFormat(QImage::Format_RGB32);
    const int side = static_cast<int>(std::lround(450 * scale));
    ASSERT_EQ(shown.size(), QSize(side, side));
    const auto gdiOf = [](QRgb c) { return (c & 0xFFFFFFu) >> 16 | (c & 0xFF00u) | (c & 0xFFu) << 16; };
    int wrong = 0;
    for (int dy = 0; dy < side; ++dy) {
        const auto* row = reinterpret_cast<const QRgb*>(shown.constScanLine(dy));
        for (int dx = 0; dx < side; ++dx) {
            // The logical pixels this device pixel overlaps; at a whole factor, exactly one.
            const int x0 = static_cast<int>(dx / scale), x1 = static_cast<int>(std::ceil((dx + 1) / scale)) - 1;
            const int y0 = static_cast<int>(dy / scale), y1 = static_cast<int>(std::ceil((dy + 1) / scale)) - 1;
            bool found = false;
            for (int y = y0; y <= std::min(y1, 449) && !found; ++y)
                for (int x = x0; x <= std::min(x1, 449) && !found; ++x)
                    found = gdiOf(row[dx]) == surface[y * 450 + x];
            if (!found && ++wrong <= 5)
                ADD_FAILURE() << "device pixel " << dx << ',' << dy << " is " << std::hex << gdiOf(row[dx]);
        }
    }
    EXPECT_EQ(wrong, 0);

    // A partial update (the squares a ball leaves and enters) puts exactly the
    // pixels of a whole repaint there: no seam where a square starts between
    // device pixels.
    for (const QRect square : {QRect(291, 191, 17, 17), QRect(100, 40, 17, 17), QRect(7, 433, 17, 17)}) {
        QImage partial(shown.size(), QImage::Format_RGB32);
        partial.setDevicePixelRatio(scale);
        partial.fill(Qt::black);
        dialog()->render(&partial, square.topLeft(), QRegion(square), QWidget::DrawChildren);
        const QRect inside(static_cast<int>(std::ceil(square.left() * scale)),
                           static_cast<int>(std::ceil(square.top() * scale)),
                           static_cast<int>(std::floor(square.width() * scale)) - 1,
                           static_cast<int>(std::floor(square.height() * scale)) - 1);
        int seams = 0;
        for (int dy = inside.top(); dy <= inside.bottom(); ++dy)
            for (int dx = inside.left(); dx <= inside.right(); ++dx)
                seams += partial.pixel(dx, dy) != shown.pixel(dx, dy);
        EXPECT_EQ(seams, 0) << "square at " << square.x() << ',' << square.y();
    }
}

}  // namespace
