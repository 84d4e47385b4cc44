// jxd: makes, lists and unpacks .jxd pack archives.
#include "CodePage.h"
#include "DiskPath.h"
#include "Log.h"
#include "PackFile.h"
#include "PackWriter.h"
#include "ToolUsage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "jxd create OUT.jxd [--compress] [-C DIR] FILE... | jxd list PACK | jxd extract PACK NAME [-o FILE]";

const char kHelp[] = "Makes, lists and unpacks pack archives.\n"
                     "  jxd create OUT.jxd [--compress] [-C DIR] FILE...\n"
                     "      packs the files (named relative to DIR, default the working folder); entry\n"
                     "      names are lower-cased with \\ between folders; --compress deflates them\n"
                     "  jxd list PACK\n"
                     "      one line per entry: name, stored size, size, zlib or stored\n"
                     "  jxd extract PACK NAME [-o FILE]\n"
                     "      writes the entry to FILE or to stdout\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "jxd: %s\n", message.c_str());
    return 1;
}

int Usage(const std::string& problem) {
    return UsageError("jxd", problem, kUsage);
}

// Folders are refused up front, as on POSIX systems opening one for reading can succeed and fail
// only at the first read. An empty file gives true and an empty vector.
bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>& out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The entry name of a file: its path relative to the folder, lower-cased, "\" between folders.
bool EntryName(const fs::path& dir, const std::string& file, std::string& name) {
    // Works on the text of the paths alone, without following links on disk. With the folder
    // "data", the file "x/../A/B.TXT" becomes "data/A/B.TXT", relative "A/B.TXT", and the entry
    // "a\b.txt".
    fs::path base = dir.lexically_normal();
    fs::path rel = (dir / file).lexically_normal().lexically_relative(base);
    std::string text = rel.generic_string();
    // An empty result means that no relative path exists, as for an absolute file and a relative
    // folder; "." is the folder itself, and a leading ".." lies outside it. A name such as "..x"
    // passes.
    if (text.empty() || text == "." || text == ".." || text.rfind("../", 0) == 0) return false;
    for (char& c : text)
        if (c == '/') c = '\\';
    name = Lower1251(text);
    return true;
}

// argv starts after the command word, so argv[0] is the output file. --compress and -C hold for
// all files wherever they stand, because packing starts only after the last argument was read; a
// second -C replaces the first.
int Create(int argc, char** argv) {
    if (argc < 1) return Usage("create needs an output file");
    const char* out = argv[0];
    bool compress = false;
    fs::path dir = ".";
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--compress") == 0) {
            compress = true;
        } else if (std::strcmp(argv[i], "-C") == 0) {
            if (++i >= argc) return Usage("-C needs a folder");
            dir = argv[i];
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) return Usage("create needs files to pack");

    CWPackWriter writer;
    // Write is reached only when all files were added, so one bad file fails the command before
    // the pack is written.
    for (const std::string& file : files) {
        std::string name;
        if (!EntryName(dir, file, name)) return Fail(file + ": not inside " + dir.string());
        std::vector<uint8_t> data;
        if (!ReadWholeFile(dir / file, data)) return Fail("cannot read " + (dir / file).string());
        // For an empty file the size is 0 and data() may be null.
        if (!writer.AddEntry(name, data.data(), data.size(), compress))
            return Fail(file + ": cannot be packed");
    }
    if (!writer.Write(out)) return Fail(std::string("cannot write ") + out);
    return 0;
}

// Opens a pack; a failure prints what was wrong with it.
bool OpenPack(const char* path, CWPackFile& pack, std::string& problem) {
    if (ResolveDiskPath(path).empty()) {
        problem = std::string("cannot open ") + path;
        return false;
    }
    std::string logged;
    // The reason for a failed Open comes as a log text, so a temporary sink keeps the first one.
    // It refers to a local variable and has to be replaced by the previous sink before this
    // function returns.
    LogSink previous = SetLogSink([&logged](const char* text) {
        if (logged.empty()) logged = text;
    });
    bool ok = pack.Open(path);
    SetLogSink(std::move(previous));
    if (!ok) problem = std::string(path) + ": " + (logged.empty() ? "cannot be read" : logged);
    return ok;
}

int List(int argc, char** argv) {
    if (argc != 1) return Usage("list needs one pack");
    CWPackFile pack;
    std::string problem;
    if (!OpenPack(argv[0], pack, problem)) return Fail(problem);
    for (int i = 0; i < pack.GetEntryCount(); ++i) {
        const CWPackEntry* e = pack.GetEntry(i);
        int stored = e->m_bCompressed ? e->m_nPackedSize : e->m_nSize;
        // Tabs part the fields, so a name with blanks stays one field.
        std::printf("%s\t%d\t%d\t%s\n", e->m_strName.c_str(), stored, e->m_nSize,
                    e->m_bCompressed ? "zlib" : "stored");
    }
    // printf only fills a buffer; a full disk may show no earlier than at the flush.
    return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the listing");
}

int Extract(int argc, char** argv) {
    // Either PACK NAME or PACK NAME -o FILE, in this order.
    if (argc != 2 && argc != 4) return Usage("extract needs a pack and an entry name");
    const char* output = nullptr;
    if (argc == 4) {
        if (std::strcmp(argv[2], "-o") != 0) return Usage(std::string("unknown option ") + argv[2]);
        output = argv[3];
    }
    CWPackFile pack;
    std::string problem;
    if (!OpenPack(argv[0], pack, problem)) return Fail(problem);
    // Stored names have "\" between folders, so "sub/a.txt" is looked up as "sub\a.txt".
    std::string name = argv[1];
    for (char& c : name)
        if (c == '/') c = '\\';
    int index = pack.FindEntry(name.c_str());
    if (index < 0) return Fail(std::string("no entry ") + argv[1] + " in " + argv[0]);

    std::string logged;
    LogSink previous = SetLogSink([&logged](const char* text) {
        if (logged.empty()) logged = text;
    });
    // The buffer belongs to this function from here on, and each way out below with data set frees
    // it.
    uint8_t* data = pack.LoadEntry(index);
    SetLogSink(std::move(previous));
    if (!data)
        return Fail(std::string(argv[0]) + ": " + argv[1] + ": " +
                    (logged.empty() ? "cannot be read" : logged));

    size_t size = static_cast<size_t>(pack.GetEntrySize(index));
    // Opened only after the entry was loaded, so a failed load does not empty an existing FILE.
    FILE* f = output ? std::fopen(output, "wb") : stdout;
    if (!f) {
        std::free(data);
        return Fail(std::string("cannot write ") + output);
    }
    bool ok = std::fwrite(data, 1, size, f) == size;
    // The close stands before "&& ok" so that it runs after a short write too. Its result counts
    // because buffered bytes may reach the disk only then.
    ok = (output ? std::fclose(f) : std::fflush(f)) == 0 && ok;
    std::free(data);
    if (!ok) return Fail(std::string("cannot write ") + (output ? output : "the entry"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command");
    if (IsHelpArgument(argv[1])) return PrintHelp(kUsage, kHelp);
    std::string command = argv[1];
    // Each command gets the arguments after its own word, so its argv[0] is not the program's
    // name.
    if (command == "create") return Create(argc - 2, argv + 2);
    if (command == "list") return List(argc - 2, argv + 2);
    if (command == "extract") return Extract(argc - 2, argv + 2);
    return Usage("unknown command " + command);
}
