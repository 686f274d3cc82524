// The resources windres compiled into this very program, read back the way Windows reads
// them: the firmware text under its language and the icon group; and the version block of
// each program a user starts, read from its file as Explorer reads it.
#include "platform/Resources.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The running executable's resources are looked up through the module handle Self() returns, while
// each program's version block is copied from its file into a buffer the test owns. The firmware
// text is compared byte for byte with the copy in the source tree; the icon and version checks
// compare with literals and the OSTREL_VERSION_* macros. The tests share no state, so they can run
// in any order.
HMODULE Self() {
    return GetModuleHandleA(nullptr);
}

// Binary mode keeps each CR LF pair as it is; text mode would turn it into LF and the comparison
// with the resource bytes would fail. A file that cannot be opened gives an empty string.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WindowsResources, FirmwareTextIsTheCommittedFileUnderLanguage1041) {
    const ResourceView view = FindResourceBytes(RT_TEXT, IDR_FIRMWARE);
    ASSERT_NE(view.data, nullptr);
    // The length comes from the view, since resource data need not end in a null.
    const std::string text(reinterpret_cast<const char*>(view.data), view.size);
    EXPECT_EQ(text, FileText(OSTREL_SOURCE_DIR "/res/firmware.hex"));

    // FindResourceBytes is given no language, so the language is named here.
    EXPECT_NE(FindResourceExA(Self(), "TEXT", MAKEINTRESOURCEA(IDR_FIRMWARE), 1041), nullptr);
    // A lookup by another number or type finds nothing.
    EXPECT_EQ(FindResourceBytes(RT_TEXT, IDR_FIRMWARE + 1).data, nullptr);
    EXPECT_EQ(FindResourceBytes("RCDATA", IDR_FIRMWARE).data, nullptr);
}

#pragma pack(push, 2)
// Packed to 2 bytes, an entry takes 4 + 4 + 4 + 2 = 14 bytes, as in the resource. Default
// alignment would pad it to 16 and the second entry would be read from the wrong place.
struct IconGroupEntry {
    BYTE width, height, colorCount, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
// The header takes 6 bytes and the entries follow at once; count, not the declared array size,
// says how many there are.
struct IconGroup {
    WORD reserved, type, count;
    IconGroupEntry entries[1];
};
#pragma pack(pop)

TEST(WindowsResources, IconGroupHas32And16PixelImagesAt24Bits) {
    HRSRC found = FindResourceA(Self(), MAKEINTRESOURCEA(128), MAKEINTRESOURCEA(14));
    ASSERT_NE(found, nullptr);
    const auto* group = static_cast<const IconGroup*>(LockResource(LoadResource(Self(), found)));
    ASSERT_NE(group, nullptr);
    // Must stop the test on failure, because entries[1] is read below.
    ASSERT_EQ(group->count, 2);
    const IconGroupEntry* entries = group->entries;
    EXPECT_EQ(entries[0].width, 32);
    EXPECT_EQ(entries[1].width, 16);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(entries[i].bitCount, 24);
        // The image itself must be there and load as an icon of its size.
        HICON icon = static_cast<HICON>(LoadImageA(Self(), MAKEINTRESOURCEA(128), IMAGE_ICON,
                                                   entries[i].width, entries[i].width, 0));
        EXPECT_NE(icon, nullptr) << "size " << int(entries[i].width);
        // Loaded without LR_SHARED, so the icon belongs to the test.
        if (icon != nullptr)
            DestroyIcon(icon);
    }
}

// Each program's block names that program's own file, so that Explorer's Details tab and the
// Task Manager tell the window from the command line.
TEST(WindowsResources, EachProgramsVersionBlockNamesItsFileAndCarriesTheProjectVersion) {
    const std::string shortVersion =
        std::to_string(OSTREL_VERSION_MAJOR) + "." + std::to_string(OSTREL_VERSION_MINOR);
    const struct {
        const char* path;
        const char* description;
        const char* internalName;
        const char* originalFilename;
    } programs[] = {
        {OSTREL_UPDATE_EXE, "Ostrel Firmware Update Tool", "ostrel-update", "ostrel-update.exe"},
        {OSTREL_FLASH_EXE, "Ostrel Firmware Update Tool, command line", "ostrel-flash",
         "ostrel-flash.exe"},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.path);
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(program.path, &ignored);
        ASSERT_GT(size, 0u);
        std::string block(size, '\0');
        ASSERT_TRUE(GetFileVersionInfoA(program.path, 0, size, block.data()));

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The pointers VerQueryValueA hands back point into block, which must therefore outlive
        // them.
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
        // Major sits in the high word and minor in the low one: 1.2 would be 0x00010002.
        EXPECT_EQ(fixed->dwFileVersionMS, DWORD(OSTREL_VERSION_MAJOR << 16 | OSTREL_VERSION_MINOR));
        EXPECT_EQ(fixed->dwFileVersionLS, DWORD(OSTREL_VERSION_PATCH << 16 | OSTREL_VERSION_TWEAK));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
        EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);

        WORD* translation = nullptr;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                                   reinterpret_cast<void**>(&translation), &length));
        // The length is in bytes: 4 hold one pair of language and code page.
        ASSERT_GE(length, 4u);
        EXPECT_EQ(translation[0], 0x0409);
        EXPECT_EQ(translation[1], 0x04E4);

        const struct {
            const char* name;
            std::string value;
        } strings[] = {
            {"FileDescription", program.description},
            {"ProductName", "Ostrel Firmware Update Tool Version"},
            {"FileVersion", shortVersion},
            {"ProductVersion", shortVersion},
            {"InternalName", program.internalName},
            {"OriginalFilename", program.originalFilename},
        };
        for (const auto& entry : strings) {
            char* value = nullptr;
            // 040904E4 is the pair checked above, written as eight hex digits.
            const std::string query = std::string("\\StringFileInfo\\040904E4\\") + entry.name;
            ASSERT_TRUE(VerQueryValueA(block.data(), query.c_str(),
                                       reinterpret_cast<void**>(&value), &length))
                << entry.name;
            EXPECT_EQ(std::string(value), entry.value) << entry.name;
        }
    }
}

} // namespace
