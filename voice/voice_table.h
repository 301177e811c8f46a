#pragma once
// The three voices shared by the window thread and the audio thread.
//
// Every field is an atomic of its own and is accessed with relaxed ordering: no
// two fields ever need to be seen together, and each field has exactly one
// writing thread. The window thread writes the control side (angle, radius, pad
// position, depth, volume, enabled, gate); the audio thread writes the
// oscillator side (frequency, time, phase, frequencyStep, envelope).
//
// The table's start values are written here and nowhere else: the table is
// built with them before the entry function runs, and tests put a voice back by
// building it afresh. They are not all the program starts with: when the main
// window initialises, the panel sets depth and volume to its own start values
// (app/main_window.cpp), so the depth and volume below hold only until then.

#include <array>
#include <atomic>
#include <cstdint>

inline constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

struct Voice {
    std::atomic<double> frequency{440.0};  // Hz, the oscillator's current pitch
    std::atomic<double> depth{0.3};        // bend of the radius, in kBendScale px (pitch_pad.h)
    std::atomic<double> time{0.0};         // oscillator time, s; rescaled on every pitch change
    std::atomic<double> phase{0.0};        // radians, of the sample being rendered
    std::atomic<double> angle{0.0};        // radians, counter-clockwise from the pad's +x axis
    std::atomic<double> radius{440.0};     // px from the pad centre; sets the target pitch
    std::atomic<double> frequencyStep{0.0};  // Hz added at every sample of the block
    std::atomic<double> volume{1.0};       // 0 ... kMaxVolume
    std::atomic<double> envelope{0.0};     // 0 ... 1
    std::atomic<int32_t> padX{1};          // the ball's centre, px from the pad's left edge
    std::atomic<int32_t> padY{1};          // the ball's centre, px from the pad's top edge
    std::atomic<int32_t> offsetX{0};       // from the pad centre, right positive
    std::atomic<int32_t> offsetY{0};       // from the pad centre, up positive
    std::atomic<int32_t> enabled{1};       // 1 while the voice's check box is on; a multiplier
    std::atomic<int32_t> gate{0};          // 1 while the left button is held on the pad

    static constexpr double kMaxDepth = 2.1;
    static constexpr double kMaxVolume = 1.0;

    // Window thread. Each stores the value only when it lies in its closed range;
    // anything else (NaN and the infinities included) leaves the field as it was.
    void setDepth(double value);
    void setVolume(double value);
};

constexpr int kVoiceCount = 3;
using VoiceTable = std::array<Voice, kVoiceCount>;

// The program's one table, constructed with the defaults before the entry
// function runs and never reset.
extern VoiceTable voiceTable;
