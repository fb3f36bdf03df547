#pragma once

#include <QString>

#include <ostream>

// Lets gtest show a QString in a failure message (its fallback prints the raw bytes, badly).
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
