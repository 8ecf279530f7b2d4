#pragma once

#include "platform/ui/Application.h"

#include <QTemporaryDir>
#include <QtTest>

namespace tests {

// Points HOME and the XDG folders at a fresh temporary folder for the whole test program, so
// the programs' data folders, settings and logs are created there and nowhere else.
class TemporaryHome {
public:
    TemporaryHome();
    QString Path() const { return m_dir.path(); }
    // The documents folder below the temporary HOME (the programs' common documents folder).
    QString Documents() const;
    // The data folder below the temporary HOME (the programs' common application data folder).
    QString DataHome() const;

private:
    QTemporaryDir m_dir;
};

TemporaryHome& Home();

}  // namespace tests

// Runs the test class TestObject in a temporary HOME under the offscreen platform.
#define TALLYFOX_TEST_MAIN(TestObject)                                \
    int main(int argc, char** argv) {                                 \
        tests::Home();                                                \
        platform::ui::Application app(argc, argv);                    \
        app.setAttribute(Qt::AA_Use96Dpi, true);                      \
        TestObject tc;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                    \
        return QTest::qExec(&tc, argc, argv);                         \
    }
