#include <QCheckBox>
#include <QLineEdit>

#include <thread>

#include "platform/api/resources.h"
#include "tests/main_window_fixture.h"

namespace {

TEST_F(MainWindowTest, ControlsSitAtTheirTemplatePixelRectangles)
{
    EXPECT_EQ(dialog()->size(), QSize(638, 451));
    EXPECT_EQ(dialog()->minimumSize(), dialog()->maximumSize());  // not resizable
    const DialogTemplate* t = findDialogResource(&programResources, MAKEINTRESOURCEA(kMainDialog));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->items.size(), 37u);
    // The controls are the dialog's children in template order.
    const QList<QWidget*> children = dialog()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 37);
    for (size_t i = 0; i < t->items.size(); ++i) {
        const DialogItemTemplate& item = t->items[i];
        const QRect expected = (item.style & SS_TYPEMASK) == SS_BITMAP && std::string(item.className) == "static"
                                   ? QRect(0, 0, 450, 450)  // the pad picture at its own size
                                   : QRect(item.x * 7 / 4, item.y * 12 / 8, item.cx * 7 / 4, item.cy * 12 / 8);
        EXPECT_EQ(children[static_cast<int>(i)]->geometry(), expected) << "item " << i << " id " << item.id;
        if (item.id > 0) {
            EXPECT_EQ(control(item.id), children[static_cast<int>(i)]) << item.id;
        }
    }
    // The pad picture at its own size, at the client origin, under everything.
    QWidget* pad = dialog()->childAt(225, 225);
    EXPECT_EQ(pad, nullptr);  // statics let the pointer through to the dialog
    auto* readOnly = qobject_cast<QLineEdit*>(control(kDepthField[0]));
    ASSERT_NE(readOnly, nullptr);
    EXPECT_TRUE(readOnly->isReadOnly());
    EXPECT_EQ(readOnly->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
}

TEST_F(MainWindowTest, InitialisationSetsDepthsVolumesAndBoxes)
{
    const double depths[] = {1.0, 0.67, 0.4}, volumes[] = {1.0, 0.33, 0.33};  // after the first paint
    for (int v = 0; v < kVoiceCount; ++v) {
        EXPECT_EQ(voiceTable[v].depth, depths[v]) << v;
        EXPECT_EQ(voiceTable[v].volume, volumes[v]) << v;
        EXPECT_EQ(IsDlgButtonChecked(mainWindow, kToneCheckBox[v]), BST_CHECKED) << v;
    }
    const char* texts[] = {"1.00", "0.67", "0.40"};
    const char* volumeTexts[] = {"1.00", "0.33", "0.33"};
    for (int v = 0; v < kVoiceCount; ++v) {
        EXPECT_EQ(fieldText(kDepthField[v]), texts[v]);
        EXPECT_EQ(fieldText(kVolumeField[v]), volumeTexts[v]);
    }
}

TEST(MainWindowStart, CaptionAndInitialValuesBeforeThePaint)
{
    resetVoiceTable();
    ASSERT_TRUE(createMainWindow(&programResources));
    char caption[32];
    GetWindowTextA(mainWindow, caption, sizeof caption);
    EXPECT_STREQ(caption, "Ulvo");
    EXPECT_EQ(voiceTable[1].depth, 2.0 / 3.0);
    EXPECT_EQ(voiceTable[1].volume, 1.0 / 3.0);
    EXPECT_EQ(voiceTable[2].depth, 0.4);
    DestroyWindow(mainWindow);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    resetVoiceTable();
}

// Every way the window can be closed ends the loop with exit code 0 and destroys
// the window; each row starts from a fresh window.
struct WayOfClosing {
    const char* name;
    // Returns the thread that closes, if another thread does.
    std::thread (*close)(QWidget* dialog, QWidget* closeButton);
};

const WayOfClosing kWaysOfClosing[] = {
    {"CloseButton",
     [](QWidget*, QWidget* button) {
         QTest::mouseClick(button, Qt::LeftButton);
         return std::thread();
     }},
    // What the window system's close request (the title bar's button) arrives as.
    {"TitleBar",
     [](QWidget* dialog, QWidget*) {
         dialog->close();
         return std::thread();
     }},
    {"AltF4",
     [](QWidget* dialog, QWidget*) {
         QTest::keyClick(dialog, Qt::Key_F4, Qt::AltModifier);
         return std::thread();
     }},
    // The audio worker's close request, posted from its own thread; the loop waits
    // for it, served by Qt, until it arrives.
    {"AudioWorkersRequest",
     [](QWidget*, QWidget*) { return std::thread([] { PostMessageA(mainWindow, WM_SYSCOMMAND, SC_CLOSE, 0); }); }},
};

class ClosingTest : public MainWindowTest, public ::testing::WithParamInterface<WayOfClosing> {};

TEST_P(ClosingTest, LoopEndsWithZeroAndTheWindowIsGone)
{
    std::thread closer = GetParam().close(dialog(), control(kCloseButton));
    EXPECT_EQ(runMessageLoop(), 0);
    if (closer.joinable()) closer.join();
    EXPECT_FALSE(IsWindow(mainWindow));
}

INSTANTIATE_TEST_SUITE_P(EachWay, ClosingTest, ::testing::ValuesIn(kWaysOfClosing),
                         [](const ::testing::TestParamInfo<WayOfClosing>& info) { return info.param.name; });

TEST_F(MainWindowTest, CloseWithLowBitsOrFromOutsideLeavesTheWindowOpen)
{
    PostMessageA(mainWindow, WM_SYSCOMMAND, SC_CLOSE | 1, 0);
    PostMessageA(mainWindow, WM_SYSCOMMAND, SC_CLOSE | 0xF, 0);
    PostMessageA(mainWindow, WM_CLOSE, 0, 0);
    EXPECT_FALSE(dispatchAll().quit);
    EXPECT_TRUE(IsWindow(mainWindow));
    EXPECT_TRUE(dialog()->isVisible());
}

TEST_F(MainWindowTest, TabEnterAndEscapeDoNothing)
{
    QWidget* field = control(kVolumeField[1]);
    field->setFocus();
    dispatchAll();
    ASSERT_TRUE(field->hasFocus());
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(field, key);
        EXPECT_FALSE(dispatchAll().quit);
        EXPECT_TRUE(field->hasFocus()) << key;
    }
    EXPECT_TRUE(IsWindow(mainWindow));
}

TEST_F(MainWindowTest, RealTimerAdvancesTheTickCountThroughTheLoop)
{
    SetTimer(mainWindow, kTickTimer, kTickMilliseconds, nullptr);
    tickCount = 0;
    // Let the real timer run through the real loop until five ticks have come.
    while (tickCount < 5) {
        MSG msg;
        ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
        DispatchMessageA(&msg);
    }
    EXPECT_EQ(tickCount, 5);
}

}  // namespace
