#pragma once

#include <QObject>
#include <QString>

namespace platform::ui {

// Gives a control the object name it is known by (the same as its member's name), so tests
// and styles find it with findChild.
template <typename T>
T* Named(T* object, const char* name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

}  // namespace platform::ui
