/*
 * Keeps the backend choice in one atomic pointer, loaded once per lookup; null selects the
 * system's.
 */
#include "links/HidBackend.h"

#include <atomic>

namespace {
std::atomic<HidBackend*> g_backend{nullptr};
}

HidBackend& CurrentHidBackend() {
    HidBackend* backend = g_backend.load();
    return backend != nullptr ? *backend : SystemHidBackend();
}

void SetHidBackend(HidBackend* backend) {
    g_backend.store(backend);
}
