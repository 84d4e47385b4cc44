#pragma once
#include "Link.h"
#include "Vector.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CWVideoFile;
class CWXmlNode;

// A video played as a textured rectangle on the owner's bone nptr. Frames advance by the scene
// clock (so the video pauses with the game); after its last play the plane removes itself.
// Each plane uploads its frames into a texture of its own.
class CWAviPlane : public LINK {
  public:
    static constexpr int32_t kTextureSize = 1024;
    static constexpr size_t kMaxName = 63;

    CWAviPlane();
    explicit CWAviPlane(LINK* pOwner);
    ~CWAviPlane() override;

    int32_t GetObjectClass() const override;
    // Writes nothing.
    CWString GetXML() override;
    // Advances the clock, ends or repeats the play, decodes a changed frame and draws it; then the
    // rest of the chain (not after the plane deleted itself).
    void Render(int32_t time) override;

    // The avi_plane element: aviname, keying, repeat and the children position, size, uvposition
    // and uvsize; then Open.
    void ReadXML(const CWXmlNode* element);
    // Opens the video of aviname in the game folder's "video" folder, takes the texture, fits the
    // texture rectangle to the frame and decodes frame 0. A video that cannot be opened, has no
    // frames, a frame time of 0 ms or frames wider or higher than the texture leaves the plane
    // closed: it draws nothing.
    void Open();
    bool OpenStream(const char* name);
    // Decodes frame n and uploads it into the lower-left corner of the texture.
    virtual void DecodeFrame(int32_t n);
    // Blue-screen keying of RGBA pixels: where blue is at least red + green (added in 8 bits,
    // without overflowing) alpha becomes 255 - blue and blue 0; every other pixel is opaque.
    static void ApplyKey(uint8_t* rgba, size_t count);

    // The video file name, cut to 63 characters.
    void SetName(const char* name);
    const char* GetName() const { return aviname; }

    int32_t m_nLastTime = 0;
    int32_t m_nTexture = 0;
    vec3_t size;
    vec3_t position;
    vec3_t uvposition;
    vec3_t uvsize;
    int32_t repeat = 1;
    uint32_t m_nFrames = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nFrameTime = 0;
    char aviname[64] = {};
    int32_t keying = 1;
    int32_t m_nElapsed = 0;
    int32_t m_nFrame = 0;
    bool m_bOpen = false;
    bool m_bDrawn = false; // a draw came before (the first one advances the clock by 1 ms)

  protected:
    CWAviPlane(LINK* pOwner, NoProxy);

  private:
    std::unique_ptr<CWVideoFile> m_pVideo;
    std::vector<uint8_t> m_Pixels; // the keyed frame
};

template <> struct scProxyTraits<CWAviPlane> { static const scProxyClass* Class(); };

// The script function: a plane without an owner on bone 0 with these values, opened; the caller
// attaches it.
LINK* CreateAVIPlane(vec3_t pos, vec3_t size, vec3_t uvpos, vec3_t uvsize, bool keying, const char* name,
                     int32_t rep = 1);
