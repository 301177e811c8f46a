#include "voice/pitch_pad.h"

#include <cmath>

double heldRadius = kNoHeldRadius;

void applyPointer(int x, int y, bool shiftDown)
{
    Voice& v1 = voiceTable[0];
    Voice& v2 = voiceTable[1];
    Voice& v3 = voiceTable[2];

    // Every voice's ball, voice 1's included, is placed from its angle and
    // radius below, so the pointer's own position is not stored.
    const int dx = x - kPadCentre;
    const int dy = kPadCentre - y;  // up positive
    const double theta = std::atan2(dy, dx);

    // With Shift held the pointer only steers the angle.
    const double r1 = shiftDown ? heldRadius : std::hypot(dx, dy);
    if (!shiftDown) heldRadius = r1;
    // Voice 2 bends once per turn (outwards in the upper half), voice 3 twice.
    const double r2 = std::sin(theta) * v2.depth.load(kRelaxed) * kBendScale + r1;
    const double r3 = std::sin(2.0 * theta) * v3.depth.load(kRelaxed) * kBendScale + r1;

    // The three radii are stored one right after another, once everything that
    // can take time is done (the first move's sin faults its code in, which can
    // take milliseconds on a busy machine). A block that started between them
    // would glide voice 1 to its new pitch and voices 2 and 3 one block later,
    // setting their phases apart for as long as the chord is held.
    v1.angle.store(theta, kRelaxed);
    v1.radius.store(r1, kRelaxed);
    v2.radius.store(r2, kRelaxed);
    v2.angle.store(theta, kRelaxed);
    v3.radius.store(r3, kRelaxed);
    v3.angle.store(theta, kRelaxed);

    // A negative bent radius lands the ball on the far side of the centre.
    for (Voice& v : voiceTable) {
        const double angle = v.angle.load(kRelaxed);
        const double radius = v.radius.load(kRelaxed);
        v.offsetX.store(static_cast<int32_t>(std::cos(angle) * radius), kRelaxed);
        v.offsetY.store(static_cast<int32_t>(std::sin(angle) * radius), kRelaxed);
    }
    for (Voice& v : voiceTable) {
        v.padX.store(v.offsetX.load(kRelaxed) + kPadCentre, kRelaxed);
        v.padY.store(kPadCentre - v.offsetY.load(kRelaxed), kRelaxed);
    }
}
