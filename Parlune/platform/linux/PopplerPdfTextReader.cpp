/*
 * Joins the text of a PDF's pages in page order, with a newline between them. No value means the
 * file could not be opened or is locked; an empty string means it opened but holds no text.
 */
#include "platform/linux/PopplerPdfTextReader.h"

#include <QFile>

#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>

std::optional<QString> PopplerPdfTextReader::text(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.toStdString()));
    if (!document || document->is_locked())
        return std::nullopt;
    QString text;
    for (int i = 0; i < document->pages(); ++i) {
        std::unique_ptr<poppler::page> page(document->create_page(i));
        if (!page)
            continue;
        // An empty rectangle selects the whole page; raw order follows the page's content stream,
        // not its visual layout.
        const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
        if (i > 0)
            text += u'\n';
        text += QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    }
    // Layout whitespace of pages without any text (scans) is no text.
    return text.trimmed().isEmpty() ? QString() : text;
}
