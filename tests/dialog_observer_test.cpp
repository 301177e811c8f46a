// The observer the platform calls after the dialog procedure: it is called
// after every message the procedure handles, whether the loop dispatched it
// (pointer, paint) or a control sent it at once from Qt's own event handling
// (a check box's click, a keystroke in a field), and it sees what the handler
// has just written to the voice table.

#include <optional>

#include "tests/installed_part.h"
#include "tests/main_window_fixture.h"

namespace {

class DialogObserverTest : public MainWindowTest {
protected:
    struct Seen {
        int32_t gate;
        int32_t enabled3;
        double volume1;
    };
    void SetUp() override
    {
        MainWindowTest::SetUp();
        observer.emplace(&platform::Backends::afterDialogProcedure, [this] {
            seen.push_back({voiceTable[0].gate.load(kRelaxed), voiceTable[2].enabled.load(kRelaxed),
                            voiceTable[0].volume.load(kRelaxed)});
        });
    }
    void TearDown() override
    {
        observer.reset();
        MainWindowTest::TearDown();
    }

    std::vector<Seen> seen;
    std::optional<InstalledPart<std::function<void()>>> observer;
};

TEST_F(DialogObserverTest, SeesANotificationSentAtOnce)
{
    QTest::mouseClick(control(kToneCheckBox[2]), Qt::LeftButton);
    // Before any message is dispatched: the click's BN_CLICKED came straight in.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().enabled3, 0);

    seen.clear();
    QWidget* field = control(kVolumeField[0]);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, "0.5");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().volume1, 0.5);
}

TEST_F(DialogObserverTest, SeesADispatchedMessageAfterItsHandler)
{
    QTest::mousePress(dialog(), Qt::LeftButton, {}, QPoint(300, 200));
    EXPECT_TRUE(seen.empty());  // queued, not yet handled
    dispatchAll();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().gate, 1);
    QTest::mouseRelease(dialog(), Qt::LeftButton, {}, QPoint(300, 200));
    dispatchAll();
    EXPECT_EQ(seen.back().gate, 0);
}

TEST_F(DialogObserverTest, SeesTheDialogsInitialisation)
{
    DestroyWindow(mainWindow);
    dispatchAll();
    voiceTable[0].volume.store(0.25, kRelaxed);
    seen.clear();
    ASSERT_TRUE(createMainWindow(&programResources));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().volume1, 1.0);  // WM_INITDIALOG's panel values, seen at once
}

TEST_F(DialogObserverTest, RemovedItIsCalledNoMore)
{
    observer->set({});
    QTest::mouseClick(control(kToneCheckBox[2]), Qt::LeftButton);
    PostMessageA(mainWindow, WM_PAINT, 0, 0);
    dispatchAll();
    EXPECT_TRUE(seen.empty());
}

}  // namespace
