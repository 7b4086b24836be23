#pragma once

// The window icon's sizes as ARGB pixels (QImage::Format_ARGB32), decoded
// from src/resources/hicolor at build time by decode_icon.

struct WindowIconImage
{
    int size;                   // width and height in pixels
    const unsigned int *pixels; // size * size, row by row
};

extern const WindowIconImage windowIconImages[];
extern const int windowIconImageCount;
