/*
 * Gives the whole test program one temporary home. The first call to Home() creates the folder and
 * points HOME and the XDG config, data, cache and runtime variables below it. It also selects the
 * offscreen platform unless one is already set. TALLYFOX_TEST_MAIN calls Home() before building
 * the application, so everything started later sees these variables.
 */
#include "tests/support/TestMain.h"

#include <QDir>
#include <cstdlib>

namespace tests {

TemporaryHome::TemporaryHome() : m_dir(QDir::tempPath() + QStringLiteral("/tallyfox-test-XXXXXX")) {
    const QByteArray home = m_dir.path().toUtf8();
    setenv("HOME", home.constData(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
    const QByteArray runtime = home + "/.runtime";
    QDir().mkpath(QString::fromUtf8(runtime));
    // Owner-only permissions (0700) are those XDG_RUNTIME_DIR is required to have.
    QFile::setPermissions(QString::fromUtf8(runtime), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

QString TemporaryHome::Documents() const { return Path() + QStringLiteral("/Documents"); }
QString TemporaryHome::DataHome() const { return Path() + QStringLiteral("/.local/share"); }

TemporaryHome& Home() {
    // Created once on first call. Its QTemporaryDir removes the folder when the program ends.
    static TemporaryHome home;
    return home;
}

}  // namespace tests
