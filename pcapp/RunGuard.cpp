/*
 * A file-local flag marks a run under way; only the scope that set it clears it.
 */
#include "pcapp/RunGuard.h"

namespace {
bool g_runUnderWay = false;
}

TRunScope::TRunScope() : m_started(!g_runUnderWay) {
    if (m_started) g_runUnderWay = true;
}

TRunScope::~TRunScope() {
    if (m_started) g_runUnderWay = false;
}

bool TRunScope::RunUnderWay() { return g_runUnderWay; }
