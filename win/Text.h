#pragma once
#include <string>

// The window's texts are 8-bit in the system's code page, as the dialog logic keeps them; the
// Windows API takes and gives UTF-16.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);
