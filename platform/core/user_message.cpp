// The user's lines, over the C library's stderr. A closed stderr (a pipe whose
// reader is gone) makes the write fail; the entry point ignores SIGPIPE, so that
// it does not end the program.

#include "platform/core/user_message.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace platform {
namespace {

struct Told {
    std::mutex mutex;
    std::set<std::string, std::less<>> causes;  // told and not ended since
    bool ended = false;                         // the program has said its last line
};

Told& told()
{
    static Told* state = new Told;  // a thread may still tell something while the process ends
    return *state;
}

// Under the mutex: one write, so that lines from two threads stay whole.
void write(std::string_view line)
{
    if (told().ended) return;
    const std::string text = userLine(program_invocation_short_name, line);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string userLine(std::string_view program, std::string_view line)
{
    std::string text;
    text.reserve(program.size() + line.size() + 3);
    text.append(program).append(": ").append(line).push_back('\n');
    return text;
}

void tellUser(std::string_view line)
{
    std::lock_guard lock(told().mutex);
    write(line);
}

void tellUserOnce(std::string_view cause, std::string_view line)
{
    Told& t = told();
    std::lock_guard lock(t.mutex);
    if (t.causes.emplace(cause).second) write(line);
}

void endUserLines()
{
    std::lock_guard lock(told().mutex);
    told().ended = true;
}

bool endCause(std::string_view cause)
{
    Told& t = told();
    std::lock_guard lock(t.mutex);
    const auto it = t.causes.find(cause);
    if (it == t.causes.end()) return false;
    t.causes.erase(it);
    return true;
}

}  // namespace platform
