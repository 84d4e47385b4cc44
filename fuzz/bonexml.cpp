// Position and bone elements of scene files: every element of the document, at any depth, read
// as a position list, a bone and a vector.
#include "Bone.h"
#include "BoneObject.h"
#include "XmlDocument.h"

namespace {
void ReadAll(const CWXmlNode* node) {
    for (; node; node = node->GetNextSibling()) {
        CWBoneObject object;
        object.ReadXML(node);
        CWBone bone;
        bone.ReadXML(node);
        ReadVec3XML(node);
        ReadBoneVec3XML(node);
        ReadAll(node->GetFirstChild());
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CWXmlDocument document;
    if (document.Parse(reinterpret_cast<const char*>(data), size, CWXmlParseMode::SeveralRoots))
        ReadAll(document.GetFirstChild());
    return 0;
}
