#pragma once

#include "support/QStringPrinter.h"

#include <QString>

#include <gtest/gtest.h>

#include <span>

// One row of a table test of a text-to-text function.
struct TextCase {
    QString input;
    QString expected;
};

// Checks every row, naming the input of a row that fails.
template<typename Function>
void expectEachCase(Function function, std::span<const TextCase> cases)
{
    for (const TextCase &c : cases)
        EXPECT_EQ(function(c.input), c.expected) << "input \"" << c.input.toStdString() << '"';
}
