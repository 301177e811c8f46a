#pragma once
// The pitch pad: a square of kPadSize px at the window's client origin whose
// centre pixel (kPadCentre, kPadCentre) is radius 0. Window thread only.

#include "voice/voice_table.h"

inline constexpr int kPadSize = 450;
inline constexpr int kPadCentre = kPadSize / 2;
inline constexpr double kBendScale = 75.0;  // px of radius per unit of depth

// Voice 1's last radius taken from the pointer, kept for the Shift hold; none
// has been taken when the program starts.
inline constexpr double kNoHeldRadius = 0.0;
extern double heldRadius;

// Maps a pointer position (client px; the caller drops x or y > kPadSize) to the
// angle, radius and ball position of all three voices in voiceTable. With
// shiftDown the pointer only steers the angle: voice 1 keeps heldRadius.
void applyPointer(int x, int y, bool shiftDown);
