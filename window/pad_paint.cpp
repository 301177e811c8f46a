/*
 * Brings the window up to date from the voice table on the window thread. First it writes the six
 * depth and volume fields as two-decimal text and puts voice 1's frequency in the title. Then it
 * builds the pad off screen by loading the background bitmap into a memory DC and stamping each
 * voice's ball onto it with a mask blit followed by a marker blit. The finished canvas goes to the
 * window in one copy. Every DC and bitmap used is made and freed within the one call.
 */
#include "window/pad_paint.h"

#include <string>

#include "platform/api/gdi.h"
#include "voice/pitch_pad.h"
#include "window/number_text.h"
#include "window/resource_ids.h"

namespace {

constexpr int kMarkerSize = 17;
constexpr int kMarkerCentre = kMarkerSize / 2;  // the marker's centre pixel lands on (padX, padY)

struct FieldSource {
    int control;
    int voice;
    // A pointer to a member, so one loop can read depth or volume from whichever voice the entry
    // names.
    std::atomic<double> Voice::*value;
};

// In the order they are written.
constexpr FieldSource kFields[] = {
    {kDepthField[0], 0, &Voice::depth},   {kDepthField[1], 1, &Voice::depth},   {kDepthField[2], 2, &Voice::depth},
    {kVolumeField[0], 0, &Voice::volume}, {kVolumeField[1], 1, &Voice::volume}, {kVolumeField[2], 2, &Voice::volume},
};

}  // namespace

void repaintWindow(HWND window, HINSTANCE instance)
{
    HDC windowDc = GetDC(window);
    // Without a DC, nothing is updated, not even the fields or the title.
    if (!windowDc) return;

    for (const FieldSource& f : kFields) {
        const double value = (voiceTable[f.voice].*f.value).load(kRelaxed);
        SetDlgItemTextA(window, f.control, formatFixed2(value).c_str());
    }
    // With a frequency of 440 the title becomes "fp1=440.00  ".
    const std::string title = "fp1=" + formatFixed2(voiceTable[0].frequency.load(kRelaxed)) + "  ";
    SetWindowTextA(window, title.c_str());

    HDC markerDc = CreateCompatibleDC(windowDc);
    HDC canvas = CreateCompatibleDC(windowDc);
    HBITMAP marker = LoadBitmapA(instance, MAKEINTRESOURCEA(kMarkerBitmap));
    HBITMAP mask = LoadBitmapA(instance, MAKEINTRESOURCEA(kMaskBitmap));
    HBITMAP background = LoadBitmapA(instance, MAKEINTRESOURCEA(kPadBitmap));
    // The blits below draw into whatever bitmap the canvas holds, so the background must be
    // selected first.
    SelectObject(canvas, background);

    // The mask cuts a dark hole, the marker fills it; voice 3 ends on top.
    for (const Voice& v : voiceTable) {
        // kMarkerCentre is 8 (17 / 2), so a ball at padX 100 covers columns 92 to 108 with 100 in
        // the middle.
        const int left = v.padX.load(kRelaxed) - kMarkerCentre;
        const int top = v.padY.load(kRelaxed) - kMarkerCentre;
        SelectObject(markerDc, mask);
        // The AND must come before the OR; in the reverse order the AND would wipe the marker just
        // drawn.
        BitBlt(canvas, left, top, kMarkerSize, kMarkerSize, markerDc, 0, 0, SRCAND);
        SelectObject(markerDc, marker);
        BitBlt(canvas, left, top, kMarkerSize, kMarkerSize, markerDc, 0, 0, SRCPAINT);
    }
    // Only the kPadSize square from the top-left corner is copied, so anything drawn beyond it
    // never reaches the window.
    BitBlt(windowDc, 0, 0, kPadSize, kPadSize, canvas, 0, 0, SRCCOPY);

    ReleaseDC(window, windowDc);
    // The memory DCs are deleted before the bitmaps, which frees the bitmaps still selected into
    // them so that DeleteObject can release them.
    DeleteDC(markerDc);
    DeleteDC(canvas);
    DeleteObject(marker);
    DeleteObject(mask);
    DeleteObject(background);
}
