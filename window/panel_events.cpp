#include "window/panel_events.h"

#include <cstdlib>

#include "voice/pitch_pad.h"
#include "window/number_text.h"
#include "window/resource_ids.h"

int8_t tickCount = 0;
int8_t lastPaintTick = 0;

namespace {

// What GetDlgItemTextA is asked for. The zero takes one byte, so a longer text
// is read cut short, as the field always has been.
constexpr int kFieldTextBytes = 12;
constexpr double kDepthStep = 0.1;
constexpr double kVolumeStep = 0.01;
// A pointer move repaints only once more than this many ticks have passed since
// the last repaint a move asked for.
constexpr int kPointerRepaintTicks = 2;

enum class Direction { Down, Up };

struct StepButton {
    int control;
    int voice;
    std::atomic<double> Voice::*field;
    double step;
    double limit;
    Direction direction;
};

constexpr StepButton kStepButtons[] = {
    {kDepthDown2, 1, &Voice::depth, kDepthStep, Voice::kMaxDepth, Direction::Down},
    {kDepthUp2, 1, &Voice::depth, kDepthStep, Voice::kMaxDepth, Direction::Up},
    {kDepthDown3, 2, &Voice::depth, kDepthStep, Voice::kMaxDepth, Direction::Down},
    {kDepthUp3, 2, &Voice::depth, kDepthStep, Voice::kMaxDepth, Direction::Up},
    {kVolumeDown1, 0, &Voice::volume, kVolumeStep, Voice::kMaxVolume, Direction::Down},
    {kVolumeUp1, 0, &Voice::volume, kVolumeStep, Voice::kMaxVolume, Direction::Up},
    {kVolumeDown2, 1, &Voice::volume, kVolumeStep, Voice::kMaxVolume, Direction::Down},
    {kVolumeUp2, 1, &Voice::volume, kVolumeStep, Voice::kMaxVolume, Direction::Up},
    {kVolumeDown3, 2, &Voice::volume, kVolumeStep, Voice::kMaxVolume, Direction::Down},
    {kVolumeUp3, 2, &Voice::volume, kVolumeStep, Voice::kMaxVolume, Direction::Up},
};

double readField(HWND window, int control)
{
    char text[kFieldTextBytes];
    GetDlgItemTextA(window, control, text, kFieldTextBytes);
    return scanDecimal(text);
}

void requestRepaint(HWND window) { PostMessageA(window, WM_PAINT, 0, 0); }

// The step buttons clamp by themselves and write the field directly.
void stepField(HWND window, const StepButton& b)
{
    std::atomic<double>& field = voiceTable[b.voice].*b.field;
    const double v = field.load(kRelaxed);
    if (b.direction == Direction::Down) {
        const double lower = v - b.step;
        field.store(lower >= 0.0 ? lower : 0.0, kRelaxed);
    } else {
        const double higher = v + b.step;
        field.store(higher <= b.limit ? higher : b.limit, kRelaxed);
    }
    requestRepaint(window);
}

struct PadPoint {
    int x, y;
    bool onPad() const { return x <= kPadSize && y <= kPadSize; }  // no lower bound
};

// Client coordinates, packed as signed 16-bit halves.
PadPoint unpack(LPARAM position)
{
    return {static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(position))),
            static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(position)))};
}

}  // namespace

void handlePanelCommand(HWND window, WORD control)
{
    for (int v = 0; v < kVoiceCount; ++v) {
        // Voice 1's depth field is shown only: it has no command.
        if (v > 0 && control == kDepthField[v]) voiceTable[v].setDepth(readField(window, control));
        if (control == kVolumeField[v]) voiceTable[v].setVolume(readField(window, control));
        if (control == kToneCheckBox[v])
            voiceTable[v].enabled.store(IsDlgButtonChecked(window, control) == BST_CHECKED ? 1 : 0, kRelaxed);
    }
    for (const StepButton& b : kStepButtons)
        if (control == b.control) stepField(window, b);
}

void handleTimer() { tickCount = static_cast<int8_t>(tickCount + 1); }

void handlePointerMove(HWND window, LPARAM position)
{
    const PadPoint p = unpack(position);
    if (!p.onPad()) return;
    applyPointer(p.x, p.y, GetAsyncKeyState(VK_SHIFT) != 0);

    // Widened before subtracting: across the counters' wrap the difference is
    // large, so a move just after it repaints at once.
    if (std::abs(int{tickCount} - int{lastPaintTick}) > kPointerRepaintTicks) {
        lastPaintTick = tickCount;
        requestRepaint(window);
    }
}

void handlePadButton(LPARAM position, Gate gate)
{
    if (!unpack(position).onPad()) return;
    for (Voice& v : voiceTable) v.gate.store(static_cast<int32_t>(gate), kRelaxed);
}
