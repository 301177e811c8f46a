/*
 * Drives the panel as a user would, with Qt test clicks, keystrokes and pointer moves, and checks
 * what reaches the shared voice table and what the fields show. Typed text is read each time it
 * changes, so every intermediate text counts, and the next repaint rewrites each field in
 * two-decimal form and reads it back, leaving the rounded value stored. Other tests cover the step
 * buttons and their clamping, the check boxes, the pointer repaint throttle kept in eight-bit tick
 * counters, the pad's bounds, the note gates and the Shift hold on pitch.
 */
#include <QLineEdit>

#include <cmath>

#include "tests/main_window_fixture.h"

namespace {

class PanelEventsTest : public MainWindowTest {
protected:
    // Clicks into the field, empties it and types, as a person would.
    void typeInto(int field, const QString& text, bool emptyFirst = true)
    {
        QWidget* edit = control(field);
        QTest::mouseClick(edit, Qt::LeftButton);
        if (emptyFirst) {
            // Ctrl+A followed by Delete empties the field, and that empty text is read as well.
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(edit, Qt::Key_Delete);
        }
        QTest::keyClicks(edit, text);
        // Dispatching delivers the edit notifications that store the value.
        dispatchAll();
    }
    void repaint()
    {
        PostMessageA(mainWindow, WM_PAINT, 0, 0);
        dispatchAll();
    }
    // Pointer moves and presses as the window system would send them.
    void moveTo(int x, int y, Qt::KeyboardModifiers keys = {})
    {
        QTest::mouseEvent(QTest::MouseMove, dialog(), Qt::NoButton, keys, QPoint(x, y));
    }
};

// The fields take the scanner's prefix reading; a value outside the field's range is refused and
// the last accepted value stays. Depth accepts 2.1 but not 2.2, and volume accepts 1 but not 1.5.
TEST_F(PanelEventsTest, TypedTextsLeaveTheseValues)
{
    struct Case {
        int voice;
        bool depth;
        const char* typed;
        double stored;      // right after typing
        const char* shown;  // after the next repaint
        // The value read back from the rewritten text.
        double afterRepaint;
    } cases[] = {
        {0, false, "", 0.0, "0.00", 0.0},  // a cleared volume field
        {1, false, "abc", 0.0, "0.00", 0.0},
        {0, false, "1.5", 1.0, "1.00", 1.0},  // the 1 typed on the way is taken, 1.5 is refused
        {1, true, "2.2", 2.0, "2.00", 2.0},
        {2, true, "2.1", 2.1, "2.10", 2.1},
        {1, false, "1e-1", 0.1, "0.10", 0.1},
        {2, false, "1d-1", 0.1, "0.10", 0.1},
        {1, false, "inf", 0.0, "0.00", 0.0},
        {1, false, "nan", 0.0, "0.00", 0.0},
        {2, false, "0x1", 0.0, "0.00", 0.0},
        {0, false, "1e", 1.0, "1.00", 1.0},
        {1, true, "1e+", 1.0, "1.00", 1.0},
        {2, true, ".", 0.0, "0.00", 0.0},
        {1, false, "0.125", 0.125, "0.13", 0.13},
        {1, false, "0.995", 0.995, "1.00", 1.0},
        {2, true, "1.115", 1.115, "1.12", 1.12},
        {1, true, "1.5abc", 1.5, "1.50", 1.5},
        {2, true, "2.2.3", 2.0, "2.00", 2.0},  // 2.2 is refused; the 2 before it stands
        {0, false, "1e-310", 0.0, "0.00", 0.0},
    };
    for (const Case& c : cases) {
        const int field = c.depth ? kDepthField[c.voice] : kVolumeField[c.voice];
        std::atomic<double>& value = c.depth ? voiceTable[c.voice].depth : voiceTable[c.voice].volume;
        typeInto(field, c.typed);
        EXPECT_EQ(value.load(), c.stored) << '"' << c.typed << '"';
        repaint();
        EXPECT_EQ(fieldText(field), c.shown) << '"' << c.typed << '"';
        EXPECT_EQ(value.load(), c.afterRepaint) << '"' << c.typed << '"';
    }
}

TEST_F(PanelEventsTest, NegativeZeroIsStoredThenShownAndReadAsZero)
{
    // The minus sign survives in the stored zero until a repaint replaces it with the unsigned
    // "0.00".
    typeInto(kVolumeField[1], "-0");
    EXPECT_EQ(voiceTable[1].volume, 0.0);
    EXPECT_TRUE(std::signbit(voiceTable[1].volume.load()));
    repaint();
    EXPECT_EQ(fieldText(kVolumeField[1]), "0.00");
    EXPECT_FALSE(std::signbit(voiceTable[1].volume.load()));
}

TEST_F(PanelEventsTest, OnlyElevenCharactersAreRead)
{
    // Only the first eleven characters, "0.000000000", are read, which is zero.
    typeInto(kVolumeField[2], "0.0000000001");  // the final 1 is the twelfth character
    EXPECT_EQ(voiceTable[2].volume, 0.0);
    typeInto(kVolumeField[2], "0.000000001");  // eleven
    EXPECT_EQ(voiceTable[2].volume, 1e-9);
}

TEST_F(PanelEventsTest, VoiceOneDepthIsShownOnly)
{
    // Voice 1's depth stays at 1.0 and its field is read-only, so the keys change nothing.
    typeInto(kDepthField[0], "2");
    EXPECT_EQ(fieldText(kDepthField[0]), "1.00");
    EXPECT_EQ(voiceTable[0].depth, 1.0);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(control(kDepthField[0]))->isReadOnly());
}

TEST_F(PanelEventsTest, CheckBoxesSwitchVoices)
{
    for (int v = 0; v < kVoiceCount; ++v) {
        QTest::mouseClick(control(kToneCheckBox[v]), Qt::LeftButton);
        dispatchAll();
        // Each click toggles the enabled flag, from 1 to 0 and back to 1.
        EXPECT_EQ(voiceTable[v].enabled, 0) << v;
        QTest::mouseClick(control(kToneCheckBox[v]), Qt::LeftButton);
        dispatchAll();
        EXPECT_EQ(voiceTable[v].enabled, 1) << v;
    }
}

TEST_F(PanelEventsTest, StepButtonsClampAndRepaint)
{
    struct {
        int button;
        // A pointer to the Voice member that the button changes.
        std::atomic<double> Voice::*field;
        int voice;
        double before, after;
        const char* shown;
    } cases[] = {
        {kDepthUp2, &Voice::depth, 1, 2.05, 2.1, "2.10"},
        {kDepthDown3, &Voice::depth, 2, 0.05, 0.0, "0.00"},
        {kDepthUp3, &Voice::depth, 2, 1.0, 1.1, "1.10"},
        {kDepthDown2, &Voice::depth, 1, 0.5, 0.4, "0.40"},
        {kVolumeUp1, &Voice::volume, 0, 0.995, 1.0, "1.00"},
        {kVolumeDown1, &Voice::volume, 0, 0.005, 0.0, "0.00"},
        {kVolumeUp2, &Voice::volume, 1, 0.5, 0.51, "0.51"},
        {kVolumeDown3, &Voice::volume, 2, 0.33, 0.32, "0.32"},
    };
    for (const auto& c : cases) {
        std::atomic<double>& value = voiceTable[c.voice].*c.field;
        value = c.before;
        QTest::mouseClick(control(c.button), Qt::LeftButton);
        MSG msg;
        // The click queues a WM_PAINT without dispatching it yet.
        ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(msg.message, WM_PAINT);
        EXPECT_EQ(value.load(), c.before + (c.after - c.before)) << c.button;  // written before the repaint
        EXPECT_NEAR(value.load(), c.after, 1e-12) << c.button;
        // Exactly one repaint follows each click.
        EXPECT_EQ(dispatchAll().paints, 1);
        // Relies on every volume button id being at least kVolumeDown1 and every depth button id
        // being below it.
        EXPECT_EQ(fieldText(c.button >= kVolumeDown1 ? kVolumeField[c.voice] : kDepthField[c.voice]), c.shown);
    }
}

TEST_F(PanelEventsTest, PointerMovesRepaintAtMostEveryThreeTicks)
{
    struct {
        int8_t tick;
        int8_t lastPaint;
        bool repaints;
    } cases[] = {
        {0, 0, false}, {2, 0, false}, {3, 0, true},   {-3, 0, true},
        {-128, 127, true},  // the wrap: the widened difference is 255
        {127, 125, false},
    };
    // A move to the same point is not counted as a move, so x rises on every call.
    int x = 100;  // every move goes somewhere new, or it is no move
    for (const auto& c : cases) {
        tickCount = c.tick;
        lastPaintTick = c.lastPaint;
        moveTo(++x, 225);
        EXPECT_EQ(dispatchAll().paints, c.repaints ? 1 : 0) << int{c.tick} << " after " << int{c.lastPaint};
        EXPECT_EQ(lastPaintTick, c.repaints ? c.tick : c.lastPaint);
    }
    // 256 ticks after the last pointer-driven repaint the counters agree again.
    tickCount = 10;
    moveTo(++x, 225);
    EXPECT_EQ(dispatchAll().paints, 1);
    for (int i = 0; i < 256; ++i) PostMessageA(mainWindow, WM_TIMER, kTickTimer, 0);
    dispatchAll();
    // 256 ticks wrap the eight-bit counter back to 10, so the next move sees no difference and
    // does not repaint.
    EXPECT_EQ(tickCount, 10);
    moveTo(++x, 225);
    EXPECT_EQ(dispatchAll().paints, 0);
    // The voices follow every move, repainted or not.
    EXPECT_EQ(voiceTable[0].padX, x);
}

TEST_F(PanelEventsTest, MovesOffThePadAreIgnored)
{
    moveTo(300, 300);
    dispatchAll();
    moveTo(451, 100);
    moveTo(100, 451);
    dispatchAll();
    EXPECT_EQ(voiceTable[0].padX, 300);
    EXPECT_EQ(voiceTable[0].padY, 300);
    // A move to 450 is accepted, but a move to 451 on either axis is ignored.
    moveTo(450, 450);  // the edge itself is on the pad
    dispatchAll();
    EXPECT_EQ(voiceTable[0].padX, 450);
}

TEST_F(PanelEventsTest, GatesFollowTheButtonOnThePadOnly)
{
    const auto gates = [] {
        return std::vector<int>{voiceTable[0].gate, voiceTable[1].gate, voiceTable[2].gate};
    };
    const std::vector<int> open{1, 1, 1}, closed{0, 0, 0};
    QTest::mousePress(dialog(), Qt::LeftButton, {}, QPoint(200, 100));
    dispatchAll();
    EXPECT_EQ(gates(), open);
    // The voices still sit at their starting point (1, 1).
    EXPECT_EQ(voiceTable[0].padX, 1);  // a press does not move the voices

    QTest::mouseRelease(dialog(), Qt::LeftButton, {}, QPoint(600, 400));  // right of the pad
    dispatchAll();
    EXPECT_EQ(gates(), open);
    QTest::mousePress(dialog(), Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseRelease(dialog(), Qt::LeftButton, {}, QPoint(700, 100));  // outside the window
    dispatchAll();
    // A release off the pad does not close the gates.
    EXPECT_EQ(gates(), open);  // the note goes on

    QTest::mousePress(dialog(), Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseRelease(dialog(), Qt::LeftButton, {}, QPoint(10, 440));
    dispatchAll();
    EXPECT_EQ(gates(), closed);

    QTest::mousePress(dialog(), Qt::LeftButton, {}, QPoint(600, 400));  // a press off the pad
    dispatchAll();
    // A press off the pad opens nothing.
    EXPECT_EQ(gates(), closed);
    // This release leaves the button up at the end of the test.
    QTest::mouseRelease(dialog(), Qt::LeftButton, {}, QPoint(600, 400));
}

TEST_F(PanelEventsTest, ShiftHoldsThePitchWhileThePointerSteers)
{
    // The point (255, 185) is 30 right of and 40 above the centre (225, 225), so the radius is
    // sqrt(30² + 40²) = 50.
    moveTo(225 + 30, 225 - 40);  // radius 50
    dispatchAll();
    EXPECT_EQ(voiceTable[0].radius, 50.0);
    QTest::keyPress(dialog(), Qt::Key_Shift, Qt::ShiftModifier);
    moveTo(225 - 100, 225, Qt::ShiftModifier);
    dispatchAll();
    EXPECT_EQ(voiceTable[0].radius, 50.0);
    // With Shift held the radius stays at 50 while the direction follows the pointer, so pointing
    // left places voice 1 at 225 - 50 = 175, not at 125.
    EXPECT_EQ(voiceTable[0].padX, 175);
    QTest::keyRelease(dialog(), Qt::Key_Shift);
    // Going through y = 226 makes the return to (125, 225) a real move.
    moveTo(225 - 100, 226);
    moveTo(225 - 100, 225);
    dispatchAll();
    EXPECT_EQ(voiceTable[0].radius, 100.0);
}

}  // namespace
