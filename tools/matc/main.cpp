// matc: a .MAT material file from a text description.
#include "MaterialText.h"
#include "ToolMain.h"

int main(int argc, char** argv) {
    return RunTextTool(
        argc, argv, "matc", "matc IN.txt OUT.MAT", "Makes a material file from a text description.",
        kMaterialTextHelp,
        [](const std::string& text, const std::string& inName, ToolBytes& out, std::string& error) {
            CWMaterialDesc desc;
            // The parser is handed inName and error, so its own text is what RunTextTool prints on
            // a failure; out is filled only from a text that parsed.
            if (!ParseMaterialText(text, inName, desc, error)) return false;
            out = MakeMatFile(desc);
            return true;
        });
}
