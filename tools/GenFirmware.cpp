// gen-firmware: writes the firmware text the tool carries (res/firmware.hex).
//
//   gen-firmware OUTPUT          write the text to OUTPUT
//   gen-firmware --verify FILE   exit 0 when FILE holds exactly the text this program writes
//
// Every figure of the text is checked before anything is written; a failed check prints what is
// off and exits with 1, leaving OUTPUT untouched.
#include "tools/FirmwareGenerator.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: gen-firmware OUTPUT\n       gen-firmware --verify FILE\n");
    return 2;
}

bool ReadFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFile(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    const bool verify = argc == 3 && std::strcmp(argv[1], "--verify") == 0;
    if (!verify && (argc != 2 || argv[1][0] == '-'))
        return Usage();

    std::vector<std::string> problems;
    const std::string text = GenerateFirmwareText(problems);
    if (!problems.empty()) {
        for (const std::string& p : problems)
            std::fprintf(stderr, "gen-firmware: %s\n", p.c_str());
        return 1;
    }
    if (verify) {
        std::string existing;
        if (!ReadFile(argv[2], existing)) {
            std::fprintf(stderr, "gen-firmware: cannot read %s\n", argv[2]);
            return 1;
        }
        if (existing != text) {
            std::fprintf(stderr, "gen-firmware: %s differs from the generated text\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (!WriteFile(argv[1], text)) {
        std::fprintf(stderr, "gen-firmware: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
