// JPEG textures with an alpha plane.
#include "TextureImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWTextureImage image;
    DecodeJpaImage(data, size, image);
    return 0;
}
