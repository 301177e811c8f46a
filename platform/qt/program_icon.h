#pragma once
// The program's icon (icon group 107) as the window system shows it: on the title
// bar, in the task switcher, as X's _NET_WM_ICON. The program never loads it
// itself; the entry point installs it once, on the window thread, after the
// QApplication exists, and every top-level window then carries it.

#include <QIcon>

namespace platform {

// Every size the picture generator drew, each shown at its own size.
QIcon programIcon();

void installProgramIcon();

}  // namespace platform
