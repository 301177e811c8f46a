// Our dialog manager against what Windows' own does for the calls the program
// relies on, as tests/windows/win32_behaviour observes it on the platform (run
// under Wine by the Windows tier): the notifications the program's own
// SetDlgItemTextA and CheckDlgButton raise, and when a close request's cancel
// command arrives. A dialog of the probe's own shape, on Qt's offscreen platform.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/api/resources.h"
#include "platform/api/user.h"
#include "tests/dialog_transcript.h"

namespace {

constexpr int kEdit = 100, kCheckBox = 101, kButton = 102;

constexpr DialogItemTemplate kItems[] = {
    {kEdit, "edit", "", 0, 4, 4, 30, 12, WS_CHILD | WS_VISIBLE | ES_RIGHT | WS_BORDER | WS_GROUP | WS_TABSTOP},
    {kCheckBox, "button", "", 0, 40, 4, 8, 8, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX},
    {kButton, "button", "Close...", 0, 60, 4, 50, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP},
};
constexpr DialogTemplate kProbeDialog = {
    "probe", 9, "ＭＳ Ｐゴシック", 0x90CA00E0, 0, 0, 120, 60, kItems,
};
constexpr DialogResource kDialogs[] = {{1, &kProbeDialog}};
const ModuleResources kResources = {kDialogs, {}};

class DialogManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dialog = CreateDialogParamA(&kResources, MAKEINTRESOURCEA(1), nullptr, transcribingDialogProc, 0);
        ASSERT_NE(dialog, nullptr);
        pump();
        dialogTranscript.clear();
    }
    void TearDown() override
    {
        if (IsWindow(dialog)) DestroyWindow(dialog);
        pump();
        dialogTranscript.clear();
    }
    // What the message loop would dispatch now.
    static void pump()
    {
        QCoreApplication::processEvents();
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    static std::vector<std::string> taken()
    {
        std::vector<std::string> s;
        s.swap(dialogTranscript);
        return s;
    }
    using Seen = std::vector<std::string>;
    HWND dialog = nullptr;
};

TEST_F(DialogManagerTest, SettingAnEditsTextNotifiesUpdateThenChangeEvenWhenTheTextIsTheSame)
{
    SetDlgItemTextA(dialog, kEdit, "0.67");
    EXPECT_EQ(taken(), (Seen{"100:EN_UPDATE", "100:EN_CHANGE"}));
    SetDlgItemTextA(dialog, kEdit, "0.67");
    EXPECT_EQ(taken(), (Seen{"100:EN_UPDATE", "100:EN_CHANGE"}));
    CheckDlgButton(dialog, kCheckBox, BST_CHECKED);
    EXPECT_EQ(taken(), Seen{});
}

TEST_F(DialogManagerTest, ACloseRequestPostsTheCancelCommand)
{
    struct Request {
        UINT message;
        WPARAM wParam;
    };
    for (const Request r : {Request{WM_CLOSE, 0}, Request{WM_SYSCOMMAND, SC_CLOSE | 3}, Request{WM_SYSCOMMAND, SC_CLOSE}}) {
        SendMessageA(dialog, r.message, r.wParam, 0);
        EXPECT_EQ(taken(), Seen{}) << "during the call: " << r.message << " " << r.wParam;
        pump();
        EXPECT_EQ(taken(), Seen{"2:BN_CLICKED"}) << "after it: " << r.message << " " << r.wParam;
        EXPECT_TRUE(IsWindow(dialog));
    }
}

TEST_F(DialogManagerTest, EveryPostedPaintRequestIsServed)
{
    PostMessageA(dialog, WM_PAINT, 0, 0);
    PostMessageA(dialog, WM_PAINT, 0, 0);
    pump();
    EXPECT_EQ(taken(), (Seen{"WM_PAINT", "WM_PAINT"}));
}

}  // namespace
