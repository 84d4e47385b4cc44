#pragma once
// Runs built programs from the tests: exit code, standard output and standard error.
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace toolrun {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
    // A fault is reported on exactly one line of stderr.
    bool OneLine() const { return !err.empty() && err.find('\n') == err.size() - 1; }
};

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs program with args in dir (output names are relative to it). env, when given, is put before
// the program as the arguments of env(1): "-u NAME" removes a variable, "NAME=VALUE" sets one.
inline Outcome RunTool(const std::string& program, const std::vector<std::string>& args,
                       const std::filesystem::path& dir, const std::vector<std::string>& env = {}) {
    std::string command = "cd " + Quote(dir.string()) + " && ";
    if (!env.empty()) {
        command += "env";
        for (const std::string& e : env)
            command += " " + (e.rfind("-u ", 0) == 0 ? "-u " + Quote(e.substr(3)) : Quote(e));
        command += " ";
    }
    command += Quote(program);
    for (const std::string& a : args)
        command += " " + Quote(a);
    // The captured output goes to a folder of its own, never into dir (which may be a source folder
    // that tests share).
    char capture[] = "/tmp/wl-toolrun-XXXXXX";
    if (!mkdtemp(capture)) return Outcome{};
    const std::string out = std::string(capture) + "/stdout", err = std::string(capture) + "/stderr";
    command += " >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadText(out);
    r.err = ReadText(err);
    std::error_code ec;
    std::filesystem::remove_all(capture, ec);
    return r;
}

} // namespace toolrun
