/*
 * Describes the program's resources as constant data: one dialog template with its controls, and
 * three bitmaps whose pictures come from pictures.inc. The control numbers are the shared
 * constants from resource_ids.h, so the panel handlers and the painter address the same controls
 * the template creates. Labels and the pad picture use kUnreferenced because nothing looks them
 * up. programResources gathers the dialog and bitmap tables into one ModuleResources object.
 */
#include "platform/api/entry.h"

#include "platform/api/user.h"
#include "window/resource_ids.h"

namespace {

#include "pictures.inc"

// Every control is a visible child; the styles below add to this base.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Fields are right-aligned and each starts its own tab group; voice 1's depth field adds
// ES_READONLY, and voice 2's adds ES_WANTRETURN.
constexpr DWORD kField = kChild | ES_RIGHT | WS_BORDER | WS_GROUP | WS_TABSTOP;
// With BS_BITMAP the button shows an image instead of its "U" text; the "-" and "+" statics beside
// it label it.
constexpr DWORD kStepButton = kChild | BS_PUSHBUTTON | BS_BITMAP | WS_GROUP;
constexpr DWORD kLabel = kChild | SS_LEFT | WS_GROUP;
// Only the "-" labels use this centred style; every "+" label uses kLabel.
constexpr DWORD kStepLabel = kChild | SS_CENTER | WS_GROUP;

// In template order. x, y, width and height are in dialog units.
constexpr DialogItemTemplate kMainDialogItems[] = {
    {kCloseButton, "button", "Close...", 0, 307, 11, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP},
    {kDepthField[0], "edit", "", 0, 294, 67, 30, 12, kField | ES_READONLY},
    {kDepthField[1], "edit", "", 0, 294, 93, 30, 12, kField | ES_WANTRETURN},
    {kDepthField[2], "edit", "", 0, 294, 117, 30, 12, kField},
    {kToneCheckBox[0], "button", "", 0, 283, 69, 8, 8, kChild | BS_AUTOCHECKBOX},
    {kUnreferenced, "static", "tone1", 0, 263, 71, 17, 8, kLabel},
    {kToneCheckBox[1], "button", "", 0, 283, 95, 8, 8, kChild | BS_AUTOCHECKBOX},
    {kUnreferenced, "static", "tone2", 0, 263, 95, 17, 8, kLabel},
    {kToneCheckBox[2], "button", "", 0, 283, 121, 8, 8, kChild | BS_AUTOCHECKBOX},
    {kUnreferenced, "static", "tone3", 0, 263, 121, 17, 8, kLabel},
    {kVolumeField[0], "edit", "", 0, 327, 67, 30, 12, kField},
    {kVolumeField[1], "edit", "", 0, 327, 93, 30, 12, kField},
    {kVolumeField[2], "edit", "", 0, 327, 117, 30, 12, kField},
    {kUnreferenced, "static", "fd", 0, 306, 57, 17, 8, kLabel},
    {kUnreferenced, "static", "vr", 0, 339, 55, 17, 8, kLabel},
    {kDepthDown2, "button", "U", 0, 302, 105, 7, 7, kStepButton},
    {kUnreferenced, "static", "-", 0, 294, 105, 8, 8, kStepLabel},
    {kDepthUp2, "button", "U", 0, 310, 105, 7, 7, kStepButton},
    {kUnreferenced, "static", "+", 0, 319, 105, 8, 8, kLabel},
    {kDepthDown3, "button", "U", 0, 302, 130, 7, 7, kStepButton},
    {kUnreferenced, "static", "-", 0, 294, 130, 8, 8, kStepLabel},
    {kDepthUp3, "button", "U", 0, 310, 130, 7, 7, kStepButton},
    {kUnreferenced, "static", "+", 0, 319, 130, 8, 8, kLabel},
    {kVolumeDown1, "button", "U", 0, 335, 80, 7, 7, kStepButton},
    {kUnreferenced, "static", "-", 0, 327, 80, 8, 8, kStepLabel},
    {kVolumeUp1, "button", "U", 0, 343, 80, 7, 7, kStepButton},
    {kUnreferenced, "static", "+", 0, 350, 80, 8, 8, kLabel},
    {kVolumeDown2, "button", "U", 0, 335, 105, 7, 7, kStepButton},
    {kUnreferenced, "static", "-", 0, 327, 105, 8, 8, kStepLabel},
    {kVolumeUp2, "button", "U", 0, 343, 105, 7, 7, kStepButton},
    {kUnreferenced, "static", "+", 0, 350, 105, 8, 8, kLabel},
    {kVolumeDown3, "button", "U", 0, 335, 130, 7, 7, kStepButton},
    {kUnreferenced, "static", "-", 0, 327, 130, 8, 8, kStepLabel},
    {kVolumeUp3, "button", "U", 0, 343, 130, 7, 7, kStepButton},
    {kUnreferenced, "static", "+", 0, 350, 130, 8, 8, kLabel},
    {kUnreferenced, "static", "", kPadBitmap, 0, 0, 257, 300, kChild | SS_BITMAP | SS_REALSIZEIMAGE},
    {kUnreferenced, "static", "on", 0, 283, 57, 8, 8, kChild | SS_LEFT},
};

constexpr DWORD kMainDialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME | DS_SETFONT | DS_LOCALEDIT;
// Ties the named flags to an exact style word, so any edit that changes the bits fails to compile.
static_assert(kMainDialogStyle == 0x90CA00E0);

// The dialog is 365 by 301 dialog units. The pad picture at 0,0 is 257 wide, so every control sits
// to the right of x 257, between 263 and 358.
constexpr DialogTemplate kMainDialogTemplate = {
    "Ulvo", 9, "ＭＳ Ｐゴシック", kMainDialogStyle, 0, 0, 365, 301, kMainDialogItems,
};

constexpr DialogResource kDialogs[] = {{kMainDialog, &kMainDialogTemplate}};

// kPadBitmap serves both the pad's static picture and the painter's background.
const BitmapResource kBitmaps[] = {
    {kPadBitmap, kPadPictureFile},
    {kMarkerBitmap, kMarkerPictureFile},
    {kMaskBitmap, kMaskPictureFile},
};

}  // namespace

// The only name here with external linkage. Everything it points to has static storage in the
// anonymous namespace, so the pointers stay valid for the program's whole run.
const ModuleResources programResources = {kDialogs, kBitmaps};
