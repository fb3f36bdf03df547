#pragma once

#include "platform/PdfTextReader.h"

// Poppler's text extraction; JavaScript and other active content in the file are never run.
class PopplerPdfTextReader final : public PdfTextReader
{
public:
    std::optional<QString> text(const QString &path) override;
};
