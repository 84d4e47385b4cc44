// jxamaker: a keyframe animation file (.JXA) from a text description of tracks and frames.
#include "AnimationWriter.h"
#include "ToolMain.h"

int main(int argc, char** argv) {
    return RunTextTool(
        argc, argv, "jxamaker", "jxamaker IN.txt OUT.JXA",
        "Makes a keyframe animation file from a text description.", kJxaTextHelp,
        [](const std::string& text, const std::string& inName, ToolBytes& out, std::string& error) {
            CWJxaDesc desc;
            if (!ParseJxaText(text, desc, error)) {
                error = inName + ": " + error;
                return false;
            }
            out = MakeJxaFile(desc);
            return true;
        });
}
