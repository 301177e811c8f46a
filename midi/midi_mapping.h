#pragma once
// From a voice's radius and volume to the MIDI values that play it elsewhere:
// the nearest note, the 14-bit pitch bend that reaches the exact pitch from that
// note, and the 7-bit velocity and channel volume. Pure arithmetic, standard
// library only; any thread.
//
// A radius r asks for 440 x 2^(r/144) Hz: r/12 semitones above A4, note 69.
// The bend spans kBendRangeSemitones on either side of the note in kBendSteps
// steps, the range the receiver is told at start (RPN 0).

#include <cstdint>

namespace midi {

inline constexpr int kA4Note = 69;
inline constexpr double kPixelsPerSemitone = 12.0;  // 144 px an octave
inline constexpr int kLowestNote = 0;
inline constexpr int kHighestNote = 127;

inline constexpr int kBendRangeSemitones = 48;
inline constexpr int kBendSteps = 16384;  // 14 bits
inline constexpr int kBendCentre = kBendSteps / 2;
inline constexpr int kHighestBend = kBendSteps - 1;
// Semitones per bend step: 96 semitones over 16 384 steps.
inline constexpr double kSemitonesPerBendStep = 2.0 * kBendRangeSemitones / kBendSteps;

inline constexpr int kLowestVelocity = 1;  // a note-on with velocity 0 would be a note-off
inline constexpr int kHighest7Bit = 127;

// The target pitch as a fractional MIDI note number (69 at radius 0).
double notePosition(double radius);

// The nearest note to the radius's pitch, rounded half away from zero and held
// to 0 ... 127: beyond those the end note is played and bent as far as it goes.
int nearestNote(double radius);

// The bend that takes `note` to the radius's pitch, rounded to the nearest step,
// or kNoBend when that lies beyond 0 ... 16 383: the pitch is out of the note's reach.
inline constexpr int kNoBend = -1;
int bendFrom(int note, double radius);

// The note and bend a voice starts on: the nearest note, and the bend from it,
// held to 0 ... 16 383 where even the end note cannot reach the pitch.
struct NoteAndBend {
    int note;
    int bend;
    bool operator==(const NoteAndBend&) const = default;
};
NoteAndBend startingNote(double radius);

// Volume 0 ... 1 to a note-on velocity 1 ... 127 and to channel volume (CC 7)
// 0 ... 127: round(volume x 127), held to the range.
int velocityFrom(double volume);
int channelVolumeFrom(double volume);

}  // namespace midi
