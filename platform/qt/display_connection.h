#pragma once
// Whether the window system's connection that Qt opened has ended: the X server
// or the Wayland compositor gone, or one that closed the connection on us.
// Qt's X and Wayland platforms end the process themselves when that happens
// (exit(1) on the window thread, _exit(1) on Wayland's event thread) right
// after a message of theirs; this lets the message handler tell that message
// from any other and end the program its own way first.
//
// Threads: noteDisplayConnection() on the window thread, once the
// QApplication exists; displayConnectionLost() on any thread after that.

namespace platform {

// Remembers the connection of the platform Qt started (X or Wayland; others
// have none to lose).
void noteDisplayConnection();

// True once the connection noted has ended. A look at its socket (and, on X,
// at libxcb's error state); no request is made of the server.
bool displayConnectionLost();

}  // namespace platform
