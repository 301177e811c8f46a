/*
 * Maps a radius to a fractional note, takes the nearest note held to 0 ... 127, then the 14-bit
 * bend from that note to the exact pitch; volumes become clamped 7-bit values.
 */
#include "midi/midi_mapping.h"

#include <algorithm>
#include <cmath>

namespace midi {

double notePosition(double radius) { return kA4Note + radius / kPixelsPerSemitone; }

int nearestNote(double radius)
{
    const double position = notePosition(radius);
    // Compared as doubles first: a radius far off the pad must not overflow lround.
    if (!(position >= kLowestNote)) return kLowestNote;
    if (position >= kHighestNote) return kHighestNote;
    return static_cast<int>(std::lround(position));
}

int bendFrom(int note, double radius)
{
    // Radius 6: position 69.5, note 70, steps round(-0.5 / 0.005859375) = -85, bend 8107.
    const double steps = std::round((notePosition(radius) - note) / kSemitonesPerBendStep);
    // The negated test also sends NaN to kNoBend.
    if (!(steps >= -kBendCentre && steps <= kHighestBend - kBendCentre)) return kNoBend;
    return kBendCentre + static_cast<int>(steps);
}

NoteAndBend startingNote(double radius)
{
    const int note = nearestNote(radius);
    const int bend = bendFrom(note, radius);
    if (bend != kNoBend) return {note, bend};
    // Only an end note can fall out of reach; its bend is pinned to the matching extreme.
    return {note, notePosition(radius) > note ? kHighestBend : 0};
}

namespace {
int sevenBit(double volume, int lowest)
{
    const double scaled = std::round(volume * kHighest7Bit);
    // A NaN volume falls to the lowest value.
    if (!(scaled >= lowest)) return lowest;
    return scaled >= kHighest7Bit ? kHighest7Bit : static_cast<int>(scaled);
}
}  // namespace

int velocityFrom(double volume) { return sevenBit(volume, kLowestVelocity); }
int channelVolumeFrom(double volume) { return sevenBit(volume, 0); }

}  // namespace midi
