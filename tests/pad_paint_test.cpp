#include <QImage>

#include "platform/api/gdi.h"
#include "tests/main_window_fixture.h"

namespace {

// An image as GDI holds it (0x00RRGGBB).
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> p;
    uint32_t& at(int x, int y) { return p[static_cast<size_t>(y) * width + x]; }
};

Pixels load(int id)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = LoadBitmapA(&programResources, MAKEINTRESOURCEA(id));
    SelectObject(dc, bitmap);
    Pixels image;
    while (GetPixel(dc, image.width, 0) != CLR_INVALID) ++image.width;
    while (GetPixel(dc, 0, image.height) != CLR_INVALID) ++image.height;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.p.push_back(GetPixel(dc, x, y));
    DeleteDC(dc);
    DeleteObject(bitmap);
    return image;
}

class PadPaintTest : public MainWindowTest {
protected:
    // What the pad should show: the background with each voice's ball, mask
    // ANDed then marker ORed, centred on its pad position and cut at the edges.
    Pixels expectedPad()
    {
        Pixels pad = load(kPadBitmap);
        const Pixels marker = load(kMarkerBitmap), mask = load(kMaskBitmap);
        for (const Voice& v : voiceTable) {
            for (int my = 0; my < 17; ++my) {
                for (int mx = 0; mx < 17; ++mx) {
                    const int x = v.padX - 8 + mx, y = v.padY - 8 + my;
                    if (x < 0 || y < 0 || x >= 450 || y >= 450) continue;
                    pad.at(x, y) = (pad.at(x, y) & mask.p[my * 17 + mx]) | marker.p[my * 17 + mx];
                }
            }
        }
        return pad;
    }
    Pixels shownPad()
    {
        HDC dc = GetDC(mainWindow);
        Pixels pad{450, 450, {}};
        for (int y = 0; y < 450; ++y)
            for (int x = 0; x < 450; ++x) pad.p.push_back(GetPixel(dc, x, y));
        ReleaseDC(mainWindow, dc);
        return pad;
    }
    void paint()
    {
        PostMessageA(mainWindow, WM_PAINT, 0, 0);
        dispatchAll();
    }
    void expectPadAsComposed(const char* when)
    {
        const Pixels shown = shownPad(), expected = expectedPad();
        size_t differing = 0;
        for (size_t i = 0; i < shown.p.size(); ++i) differing += shown.p[i] != expected.p[i];
        EXPECT_EQ(differing, 0u) << when;
    }
};

TEST_F(PadPaintTest, BallsSitOnTheirVoicesWithVoiceThreeOnTop)
{
    expectPadAsComposed("at start, all three at (1, 1)");
    const Pixels pad = load(kPadBitmap), marker = load(kMarkerBitmap);
    ASSERT_EQ(pad.width, 450);
    ASSERT_EQ(marker.width, 17);

    voiceTable[2].depth = 2.1;
    applyPointer(300, 120, false);  // voices apart, voice 3 bent far
    paint();
    expectPadAsComposed("voices apart");
    // Each ball on the pad is red at its voice's position (voice 3 is bent off it).
    Pixels shown = shownPad();
    for (const Voice& v : voiceTable) {
        if (v.padX < 0 || v.padY < 0 || v.padX >= 450 || v.padY >= 450) continue;
        const COLORREF centre = shown.at(v.padX, v.padY);  // 0x00BBGGRR
        EXPECT_GE(centre & 0xFF, 0x80u);
        EXPECT_LE(centre >> 8 & 0xFF, 0x40u);
        EXPECT_LE(centre >> 16 & 0xFF, 0x40u);
    }
    EXPECT_LT(voiceTable[2].padY, 0);

    applyPointer(225, 225, false);  // all three on the same spot: one ball
    voiceTable[0].padX = 440;       // and one cut by the right edge
    voiceTable[1].padX = 448;
    voiceTable[1].padY = -7;        // one almost gone over the top
    paint();
    expectPadAsComposed("overlap and clipping");
}

TEST_F(PadPaintTest, NoTraceOfEarlierPositionsRemains)
{
    applyPointer(100, 100, false);
    paint();
    applyPointer(350, 380, false);
    paint();
    expectPadAsComposed("after a move");
    // The balls are gone from where they were: the pad there is the background.
    const Pixels background = load(kPadBitmap);
    Pixels shown = shownPad();
    EXPECT_EQ(shown.at(100, 100), background.p[100 * 450 + 100]);
}

TEST_F(PadPaintTest, SwitchedOffVoicesAreDrawnToo)
{
    voiceTable[1].enabled = 0;
    QTest::mouseClick(control(kToneCheckBox[2]), Qt::LeftButton);
    applyPointer(225, 40, false);
    paint();
    expectPadAsComposed("voices 2 and 3 off");
}

TEST_F(PadPaintTest, TitleShowsVoiceOnesFrequency)
{
    EXPECT_EQ(title(), "fp1=440.00  ");
    voiceTable[0].frequency = 733.125;
    paint();
    EXPECT_EQ(title(), "fp1=733.13  ");
    voiceTable[0].frequency = 3658.2;
    paint();
    EXPECT_EQ(title(), "fp1=3658.20  ");
}

TEST_F(PadPaintTest, RepaintRewritesAFieldBeingTypedInto)
{
    QWidget* edit = control(kVolumeField[1]);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, "12");  // "0.3312"
    dispatchAll();
    EXPECT_EQ(voiceTable[1].volume, 0.3312);
    paint();
    EXPECT_EQ(fieldText(kVolumeField[1]), "0.33");
    EXPECT_EQ(voiceTable[1].volume, 0.33);
}

}  // namespace
