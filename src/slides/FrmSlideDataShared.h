#pragma once

// What the set window's source files share.

#include "platform/text/Text.h"

#include <QString>
#include <exception>

namespace slides {

inline QString decimal(qint32 v) {
    return text::general(static_cast<double>(v));
}

// Errors of these handlers are skipped without a message.
template <class F> void ignoringErrors(F&& f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

} // namespace slides
