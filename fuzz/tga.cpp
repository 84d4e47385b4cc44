// Uncompressed TGA textures.
#include "TextureImage.h"

// The decoder's answer is ignored, since most inputs may be refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWTextureImage image;
    DecodeTgaImage(data, size, image);
    return 0;
}
