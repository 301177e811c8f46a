/*
 * Checks how the main window paints the 450 by 450 pad: the shown pixels must equal a composition
 * built here from the same three bitmaps, the background with each voice's 17 by 17 ball masked
 * and ORed in at its position. Each test moves the voices with applyPointer or by writing the
 * voice table, posts WM_PAINT, dispatches it and reads the pixels back through GetPixel. Further
 * tests compare GDI's loaded bitmaps with Qt's own decoding of the resource bytes, check that
 * drawing on one loaded copy leaves later loads untouched, and grab the real window and widget to
 * see that partial repaints still show the whole pad.
 */
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <span>

#include "platform/api/gdi.h"
#include "platform/api/resources.h"
#include "tests/main_window_fixture.h"

namespace {

// An image as GDI holds it (0x00RRGGBB).
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> p;
    // Row-major: pixel (x, y) is at y * width + x.
    uint32_t& at(int x, int y) { return p[static_cast<size_t>(y) * width + x]; }
};

// Width and height are found by probing GetPixel along the top row and the left column until it
// returns CLR_INVALID, then every pixel is read in row order.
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
        // Voices are drawn in table order, so a later voice covers an earlier one, and voice 3
        // ends up on top.
        for (const Voice& v : voiceTable) {
            for (int my = 0; my < 17; ++my) {
                for (int mx = 0; mx < 17; ++mx) {
                    // The -8 offset centres the 17-pixel ball: mx = 8 falls on padX itself.
                    const int x = v.padX - 8 + mx, y = v.padY - 8 + my;
                    if (x < 0 || y < 0 || x >= 450 || y >= 450) continue;
                    // Indexing by my * 17 + mx assumes the marker and mask are 17 pixels wide,
                    // which the first test asserts for the marker.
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
        // Both images are 450 by 450 here, so a pixel-by-pixel count is enough.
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
        // GetPixel's low byte is red, so a red centre has at least 0x80 red and at most 0x40 each
        // of green and blue.
        const COLORREF centre = shown.at(v.padX, v.padY);  // 0x00BBGGRR
        EXPECT_GE(centre & 0xFF, 0x80u);
        EXPECT_LE(centre >> 8 & 0xFF, 0x40u);
        EXPECT_LE(centre >> 16 & 0xFF, 0x40u);
    }
    // Voice 3, bent by its depth of 2.1, lands above the top edge and is drawn only in part or not
    // at all.
    EXPECT_LT(voiceTable[2].padY, 0);

    applyPointer(225, 225, false);  // all three on the same spot: one ball
    // The positions are written after applyPointer, so the paint uses them directly.
    voiceTable[0].padX = 440;       // and one cut by the right edge
    voiceTable[1].padX = 448;
    // With padY = -7 the ball's rows run from -15 to 1, so only its last two rows, my = 15 and 16,
    // reach the pad at y = 0 and 1.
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
    // Voice 2 is switched off through the table and voice 3 through its check box, yet the
    // composition still draws all three.
    voiceTable[1].enabled = 0;
    QTest::mouseClick(control(kToneCheckBox[2]), Qt::LeftButton);
    applyPointer(225, 40, false);
    paint();
    expectPadAsComposed("voices 2 and 3 off");
}

TEST_F(PadPaintTest, TitleShowsVoiceOnesFrequency)
{
    // The title is voice 1's frequency in two-decimal form followed by two spaces.
    EXPECT_EQ(title(), "fp1=440.00  ");
    voiceTable[0].frequency = 733.125;
    paint();
    // 733.125 is exact in binary, so this is a true half and it rounds away from zero to 733.13.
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
    // The field already shows "0.33", so End followed by typing "12" leaves "0.3312", which is
    // read at once.
    QTest::keyClicks(edit, "12");  // "0.3312"
    dispatchAll();
    EXPECT_EQ(voiceTable[1].volume, 0.3312);
    paint();
    EXPECT_EQ(fieldText(kVolumeField[1]), "0.33");
    // The repaint replaces the text being typed and reads it back, so the stored volume drops to
    // the shown value.
    EXPECT_EQ(voiceTable[1].volume, 0.33);
}

// The pictures as Qt decodes their files, apart from GDI and its cache.
Pixels decodedFile(int id)
{
    // The raw BMP bytes of the resource, decoded by Qt instead of GDI.
    const std::span<const unsigned char> file = findBitmapResource(&programResources, MAKEINTRESOURCEA(id));
    QImage image;
    image.loadFromData(file.data(), static_cast<int>(file.size()), "BMP");
    Pixels p{image.width(), image.height(), {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const QRgb c = image.pixel(x, y);
            // Repacked with RGB into the same 0x00BBGGRR order that GetPixel returns, so the two
            // can be compared word for word.
            p.p.push_back(RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qBlue(c))));
        }
    return p;
}

// 0x00BBGGRR, as GetPixel gives it.
Pixels padOf(const QImage& image)
{
    Pixels p{450, 450, {}};
    for (int y = 0; y < 450; ++y)
        for (int x = 0; x < 450; ++x) {
            const QRgb c = image.pixel(x, y);
            p.p.push_back(RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qBlue(c))));
        }
    return p;
}

size_t differing(const Pixels& a, const Pixels& b)
{
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.p.size(), b.p.size()); ++i) n += a.p[i] != b.p[i];
    // Pixels past the shorter image each count as one difference, so images of different sizes
    // never count as equal.
    return n + std::max(a.p.size(), b.p.size()) - std::min(a.p.size(), b.p.size());
}

TEST_F(PadPaintTest, PicturesStayCleanWhateverThePaintsDrewOnThem)
{
    for (int i = 0; i < 5; ++i) {
        applyPointer(60 + 70 * i, 380 - 60 * i, false);
        paint();
    }
    for (const int id : {kPadBitmap, kMarkerBitmap, kMaskBitmap}) {
        // Several paints have already run, yet a fresh load must match the file's own pixels.
        EXPECT_EQ(differing(load(id), decodedFile(id)), 0u) << "bitmap " << id;
        // One loaded, drawn on and deleted, and the next load is clean again.
        HDC dc = CreateCompatibleDC(nullptr), ballDc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = LoadBitmapA(&programResources, MAKEINTRESOURCEA(id));
        HBITMAP ball = LoadBitmapA(&programResources, MAKEINTRESOURCEA(kMarkerBitmap));
        SelectObject(dc, bitmap);
        SelectObject(ballDc, ball);
        // Draws on the loaded copy twice, ORing the ball in and then copying over the top-left
        // corner, before everything is deleted.
        BitBlt(dc, 3, 3, 17, 17, ballDc, 0, 0, SRCPAINT);
        BitBlt(dc, 0, 0, 450, 450, ballDc, 0, 0, SRCCOPY);
        DeleteDC(dc);
        DeleteDC(ballDc);
        DeleteObject(bitmap);
        DeleteObject(ball);
        // Drawing on one loaded copy must not reach the next load of the same bitmap.
        EXPECT_EQ(differing(load(id), decodedFile(id)), 0u) << "bitmap " << id << " after drawing on a load";
    }
}

// The picture repaints only around what changed; what the window system was
// last handed must be the whole composition all the same.
TEST_F(PadPaintTest, WhatTheWindowShowsIsThePadAfterEveryMove)
{
    QWidget* picture = nullptr;
    for (QWidget* w : dialog()->findChildren<QWidget*>())
        if (w->geometry() == QRect(0, 0, 450, 450)) picture = w;
    ASSERT_NE(picture, nullptr);
    voiceTable[2].depth = 1.3;
    // Small steps, a one-pixel move, both far corners and a jump back exercise repaints of small
    // regions as well as large ones.
    const int path[][2] = {{100, 100}, {104, 103}, {300, 120}, {225, 225}, {226, 225}, {440, 12}, {12, 440}, {225, 60}};
    for (const auto& at : path) {
        applyPointer(at[0], at[1], false);
        paint();
        const Pixels expected = expectedPad();
        // Checked in three places: the GDI surface, the screen grab of the dialog's window, and
        // the picture widget's own rendering.
        EXPECT_EQ(differing(shownPad(), expected), 0u) << "surface at " << at[0] << "," << at[1];
        const QPixmap shown = dialog()->screen()->grabWindow(dialog()->winId(), 0, 0, 450, 450);
        EXPECT_EQ(differing(padOf(shown.toImage()), expected), 0u) << "window at " << at[0] << "," << at[1];
        EXPECT_EQ(differing(padOf(picture->grab().toImage()), expected), 0u) << "picture at " << at[0] << "," << at[1];
    }
}

}  // namespace
