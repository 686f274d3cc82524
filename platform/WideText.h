#pragma once
#include <string>

// Windows only. The program keeps its texts in UTF-8; the Windows API takes and gives UTF-16.
// Bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
