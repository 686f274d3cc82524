/*
 * Turns an errno value into text through strerror, with a numbered fallback.
 */
#include "platform/SystemError.h"

#include <cstring>

std::string SystemErrorText(int error) {
    const char* text = std::strerror(error);
    return text != nullptr && *text != '\0' ? text : "system error " + std::to_string(error);
}
