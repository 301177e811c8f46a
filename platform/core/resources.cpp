// Finding a program's linked-in resources by number, for the dialog manager and
// GDI alike. Limits: only numbered resources (MAKEINTRESOURCEA); a name given as
// a string finds nothing. No dependencies beyond the resource tables of
// api/resources.h; any thread may call these, since the tables never change.

#include "platform/api/resources.h"

const DialogTemplate* findDialogResource(HINSTANCE instance, LPCSTR name)
{
    if (!instance || !IS_INTRESOURCE(name)) return nullptr;
    const auto id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    for (const DialogResource& d : instance->dialogs)
        if (d.id == id) return d.dialog;
    return nullptr;
}

std::span<const unsigned char> findBitmapResource(HINSTANCE instance, LPCSTR name)
{
    if (!instance || !IS_INTRESOURCE(name)) return {};
    const auto id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    for (const BitmapResource& b : instance->bitmaps)
        if (b.id == id) return b.file;
    return {};
}
