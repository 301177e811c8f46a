#pragma once
// The machine's own stalls, for the takes through a sound server: see
// stall_watch.cpp. Runs on threads of its own until the process is killed.

// Appends each stall of a core this process may run on to the file at `path`;
// returns only when it cannot watch (1: the file cannot be opened; 0: real-time
// scheduling is refused, which the file says).
int watchStalls(const char* path);
