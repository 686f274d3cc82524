#pragma once
// A fixture that puts a test's own firmware text in place of the built-in resource.
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Puts a test's own text in place of the built-in firmware for as long as the test runs.
class FirmwareTextTest : public ::testing::Test {
protected:
    void TearDown() override { ResetResourceTable(); }

    void UseText(const std::string& text) {
        m_text = text;
        m_entry =
            ResourceEntry{RT_TEXT, IDR_FIRMWARE, reinterpret_cast<const uint8_t*>(m_text.data()),
                          static_cast<uint32_t>(m_text.size())};
        SetResourceTable(&m_entry, 1);
    }
    void UseNoResource() {
        m_entry = ResourceEntry{RT_TEXT, IDR_FIRMWARE + 1, nullptr, 0};
        SetResourceTable(&m_entry, 1);
    }

    std::string m_text;
    ResourceEntry m_entry{};
};
