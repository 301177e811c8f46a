#pragma once
// What the program gives the platform's entry point: its entry function, which
// main calls on the window thread, and its linked-in resources, the module
// instance (the resource script defines them).
//
// On Windows the platform declares the entry function itself, and the resources
// are compiled into the program file from the resource script made of the same
// table (tools/write_resource_script.cpp).

#ifdef _WIN32
#include "platform/api/win_types.h"
#else

#include "platform/api/resources.h"
#include "platform/api/win_types.h"

int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

extern const ModuleResources programResources;

#endif  // _WIN32
