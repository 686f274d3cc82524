#include "ui/MainFrameIcon.h"

// Outside any namespace, as the resource initialiser must be: the images are compiled into
// this static library, whose initialisers no linker keeps unless something calls them.
static void InitIconResources() {
    Q_INIT_RESOURCE(ostrel_update);
}

QIcon LoadMainFrameIcon() {
    static const bool initialised = (InitIconResources(), true);
    (void)initialised;
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/ostrel-update-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/ostrel-update-16.png"), QSize(16, 16));
    return icon;
}
