#pragma once
// The numbers by which the program refers to its resources and controls; the
// resource script, the dialog procedure and the tests all use these names.
// Constants only: no thread concerns.

#include "platform/api/user.h"
#include "voice/voice_table.h"

inline constexpr int kMainDialog = 130;
inline constexpr int kPadBitmap = 129;
inline constexpr int kMarkerBitmap = 131;
inline constexpr int kMaskBitmap = 132;
// The program file's icon: the program never loads it itself.
inline constexpr int kProgramIcon = 107;

// "Close..." carries the OK command's number, as a dialog's default button does.
inline constexpr int kCloseButton = IDOK;
// Labels and the pad's picture: the program never asks for them.
inline constexpr int kUnreferenced = -1;

// Per voice, index 0 = voice 1.
inline constexpr int kDepthField[kVoiceCount] = {1003, 1005, 1007};  // voice 1's is shown only
inline constexpr int kVolumeField[kVoiceCount] = {1004, 1006, 1011};
inline constexpr int kToneCheckBox[kVoiceCount] = {1008, 1009, 1010};

// Step buttons; voice 1's depth has none.
inline constexpr int kDepthDown2 = 1035, kDepthUp2 = 1036;
inline constexpr int kDepthDown3 = 1037, kDepthUp3 = 1038;
inline constexpr int kVolumeDown1 = 1045, kVolumeUp1 = 1046;
inline constexpr int kVolumeDown2 = 1047, kVolumeUp2 = 1048;
inline constexpr int kVolumeDown3 = 1049, kVolumeUp3 = 1050;
