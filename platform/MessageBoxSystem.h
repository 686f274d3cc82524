#pragma once
#include <string>

// For the system presenters: the message as one line on standard error, answered with the
// default button of its style.
int AnswerOnStandardError(const std::string& text, unsigned style);
