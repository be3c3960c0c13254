// A component of a window by the name a language file gives it. A missing
// one ends the test, or the harness, with its name.
#pragma once

#include <QObject>

#include <stdexcept>
#include <string>

template <class T>
T* Named(const QObject& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found)
        throw std::logic_error(std::string("no component ") + name);
    return found;
}
