#pragma once

#include "platform/errors/AppError.h"

#include <functional>

// Runs f and gives the program's error number it raised, 0 when it raised none.
inline int errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const err::AppError& e) {
        return e.number();
    }
    return 0;
}
