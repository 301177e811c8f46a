#pragma once
// What the program gives the platform's entry point: its entry function, which
// main calls on the window thread, and its linked-in resources, the module
// instance (the resource script defines them).

#include "platform/api/resources.h"
#include "platform/api/win_types.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

extern const ModuleResources programResources;
