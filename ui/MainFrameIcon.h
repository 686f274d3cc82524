#pragma once
#include <QIcon>

// Icon IDR_MAINFRAME: the program's icon in its 32 x 32 and 16 x 16 images.
QIcon LoadMainFrameIcon();
