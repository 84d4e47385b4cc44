// splinemaker: a spline file (.SPL) from a text description of points and segments.
#include "AnimationWriter.h"
#include "ToolMain.h"

int main(int argc, char** argv) {
    return RunTextTool(
        argc, argv, "splinemaker", "splinemaker IN.txt OUT.SPL",
        "Makes a spline file from a text description.", kSplineTextHelp,
        [](const std::string& text, const std::string& inName, ToolBytes& out, std::string& error) {
            CWSplineDesc desc;
            if (!ParseSplineText(text, desc, error)) {
                error = inName + ": " + error;
                return false;
            }
            out = MakeSplineFile(desc);
            return true;
        });
}
