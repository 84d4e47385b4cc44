#pragma once
// The engine's texture files from an image (rows top first, red, green, blue (, alpha)).
//
// Each writer stores the picture so that the engine's reader hands OpenGL the bottom row first in
// red, green, blue order, which puts texture coordinate (0, 0) at the picture's lower left corner.
#include "ToolImage.h"

#include <string>

// Largest side the engine's JPEG decoder accepts.
constexpr int kMaxJpegSide = 8192;

// Uncompressed TGA, 24 bits for RGB and 32 for RGBA, bottom row first.
bool MakeTgaFile(const CWToolImage& image, ToolBytes& out, std::string& error);
// A JPEG stream of the picture as it stands (the reader turns it over and orders the channels).
// channels 1 makes a grayscale stream from the red channel.
bool EncodeJpegImage(int width, int height, int channels, const ToolBytes& pixels, int quality,
                     ToolBytes& out, std::string& error);
bool MakeJpgFile(const CWToolImage& image, int quality, ToolBytes& out, std::string& error);
// JPEG with alpha. Its reader neither turns the rows over nor exchanges red and blue, so the stream
// holds the picture upside down with red and blue exchanged, and the alpha plane follows that order.
// An image without alpha gets an opaque plane.
bool MakeJpaFile(const CWToolImage& image, int quality, ToolBytes& out, std::string& error);
