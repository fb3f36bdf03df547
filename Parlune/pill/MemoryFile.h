#pragma once

#include <QString>

#include <optional>

// memory.md as every pill prompt reads it. The file is written from model output and goes into
// every turn, so a prompt carries at most its last maxPromptBytes, cut at a line start; a file
// grown past the model's context would otherwise fail every turn. Main thread only.
class MemoryFile
{
public:
    static constexpr qint64 maxPromptBytes = 64 * 1024;

    struct Contents {
        // The file's size; absent when it cannot be read as UTF-8 text.
        std::optional<qint64> byteCount;
        // The whole text, or its last lines when the file is larger than maxPromptBytes.
        QString text;
        bool cut = false;
    };

    explicit MemoryFile(QString path);

    QString path() const { return m_path; }
    // Reads the file now. The first read that has to cut it logs one line; so does the next
    // one after the file was small again.
    Contents read();

    // The prompt's memory block: a heading and the text, or "" for an empty text.
    static QString memoryBlock(const QString &text);

private:
    QString m_path;
    bool m_loggedCut = false;
};
