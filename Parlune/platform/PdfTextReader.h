#pragma once

#include <QString>

#include <memory>
#include <optional>

// The text of a PDF document, read without running anything the file contains.
class PdfTextReader
{
public:
    virtual ~PdfTextReader() = default;

    // The whole text in page order ("" when the document has none), or nothing when the file
    // cannot be opened as a PDF (missing, not a PDF, damaged, locked with a password).
    virtual std::optional<QString> text(const QString &path) = 0;

    // The reader of the process (none until the application installs one).
    static void setShared(std::shared_ptr<PdfTextReader> reader);
    static std::shared_ptr<PdfTextReader> shared();
};
