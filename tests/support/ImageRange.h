#pragma once
// The verification range and CRC BuildImage gives, as one value, for the tests and fuzz targets
// that hold it against a range computed another way.
#include "firmware/FirmwareImage.h"

#include <cstdint>

// Lays out the image from the text the image holds, as BuildImage does, and returns its range.
inline ImageRange BuildRange(CFirmwareImage& image) {
    ImageRange range;
    image.BuildImage(range.start, range.length, range.crc);
    return range;
}
