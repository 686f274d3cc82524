#pragma once
// A fixture that gives the images and engines of a test its own firmware text in place of the
// built-in resource.
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

class FirmwareTextTest : public ::testing::Test {
protected:
    // The text the next Load gives; UseNoResource makes it a missing one. Before either, Load
    // takes the built-in text.
    void UseText(const std::string& text) {
        m_text = text;
        m_given = true;
        m_missing = false;
    }
    void UseNoResource() {
        m_given = true;
        m_missing = true;
    }

    ResourceView Text() const {
        if (m_missing)
            return ResourceView{};
        return ResourceView{reinterpret_cast<const uint8_t*>(m_text.data()),
                            static_cast<uint32_t>(m_text.size())};
    }

    // Loads the test's text into an image (a CFirmwareImage) or an engine (a CLoaderEngine).
    template <typename Target> bool Load(Target& target) {
        const std::optional<ResourceView> source =
            m_given ? std::optional<ResourceView>(Text()) : std::nullopt;
        if constexpr (requires { target.m_image; })
            target.m_image.SetFirmwareSource(source);
        else
            target.SetFirmwareSource(source);
        return target.LoadFirmware();
    }

    std::string m_text;
    bool m_given = false;
    bool m_missing = false;
};
