#pragma once
// The resources a program links in, as its resource script describes them: dialog
// templates and bitmaps, found by number through the module instance. The tables
// are constant: any thread may read them.
//
// On Windows the resources are the program file's own, found by the platform.

#ifdef _WIN32
#include "platform/api/win_types.h"
#else

#include <span>

#include "platform/api/win_types.h"

struct DialogItemTemplate {
    int id;                 // -1 for controls the program never refers to
    const char* className;  // "button", "edit" or "static"
    const char* text;
    WORD imageId;           // SS_BITMAP statics: the bitmap's resource number
    short x, y, cx, cy;     // dialog units
    DWORD style;            // WS_CHILD | WS_VISIBLE included
};

struct DialogTemplate {
    const char* caption;
    int pointSize;
    const char* typeface;  // UTF-8
    DWORD style;
    short x, y, cx, cy;  // dialog units
    std::span<const DialogItemTemplate> items;
};

struct DialogResource {
    WORD id;
    const DialogTemplate* dialog;
};

struct BitmapResource {
    WORD id;
    std::span<const unsigned char> file;  // a BMP file's bytes
};

struct ModuleResources {
    std::span<const DialogResource> dialogs;
    std::span<const BitmapResource> bitmaps;
};

// Dialog units are fixed at 7 x 12 px: x px = dlu * 7 / 4, y px = dlu * 12 / 8.
inline constexpr int dialogUnitsToPixelsX(int dlu) { return dlu * 7 / 4; }
inline constexpr int dialogUnitsToPixelsY(int dlu) { return dlu * 12 / 8; }

// Null (or an empty span) when the instance has no such resource.
const DialogTemplate* findDialogResource(HINSTANCE instance, LPCSTR name);
std::span<const unsigned char> findBitmapResource(HINSTANCE instance, LPCSTR name);

#endif  // _WIN32
