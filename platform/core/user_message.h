#pragma once
// The one way the platform layer tells the person at the terminal something:
// a line "<program>: <line>" on stderr, the program being the name it was
// started by. Any thread; the lines of two threads never mix.
//
// A line may have a cause that stands for a while (no sound, say): such a line
// is told once, however often the cause is met again, until the cause is ended,
// which lets its next occurrence be told anew.

#include <string>
#include <string_view>

namespace platform {

void tellUser(std::string_view line);
void tellUserOnce(std::string_view cause, std::string_view line);
// True if a line had been told for the cause since it last ended.
bool endCause(std::string_view cause);

// The program is ending and has said what it had to: nothing more is told,
// whatever a thread that still runs meets meanwhile (a sound watchdog that
// sees its device stop while the ending holds every thread, as LeakSanitizer's
// last check does).
void endUserLines();

// The form of every line: "<program>: <line>\n". For a caller that writes it
// elsewhere than stderr (the command line's answers, into a test's file).
std::string userLine(std::string_view program, std::string_view line);

}  // namespace platform
