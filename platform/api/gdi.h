#pragma once
// Device contexts, bitmaps and raster blits over 32-bit images. Window thread.
//
// On Windows these are the platform's own declarations, from its headers.

#ifdef _WIN32
#include "platform/api/win_types.h"
#else

#include "platform/api/win_types.h"

inline constexpr DWORD SRCCOPY = 0x00CC0020;   // dest = source
inline constexpr DWORD SRCAND = 0x008800C6;    // dest = dest AND source
inline constexpr DWORD SRCPAINT = 0x00EE0086;  // dest = dest OR source
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF{r} | COLORREF{g} << 8 | COLORREF{b} << 16; }

// A window's device context draws onto the surface the window shows (for a
// dialog, its picture control); null for a window that is gone.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// A memory context, which draws on whatever bitmap is selected into it.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);

// A bitmap from the instance's resources, decoded to the 32-bit device format.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// A bitmap from 32-bit pixels (0x00RRGGBB, rows top to bottom); only 1 plane and
// 32 bits per pixel are kept.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);

// Selects a bitmap into a memory context (one context at a time) and gives the
// one it replaces; null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A bitmap still selected into a context is not deleted (FALSE).
BOOL DeleteObject(HGDIOBJ object);

// Combines the source's pixels from (sourceX, sourceY) into the destination's
// rectangle with SRCCOPY, SRCAND or SRCPAINT, clipped at both images' edges.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop);

COLORREF GetPixel(HDC dc, int x, int y);

#endif  // _WIN32
