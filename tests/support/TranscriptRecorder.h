/*
 * Gathers a session's partial texts, final texts and errors through callbacks that append under
 * one mutex, while the test reads copies taken under the same mutex.
 */
#pragma once

#include "voice/providers/RerozTranscriptionProvider.h"

#include <QMutex>
#include <QStringList>

#include <memory>

// Collects what a transcription session reports, from whatever thread it reports on.
struct TranscriptRecorder {
    mutable QMutex mutex;
    QStringList updates;
    QStringList finals;
    QStringList errors; // descriptions
    QList<std::exception_ptr> errorValues;

    QStringList updatesNow() const { QMutexLocker lock(&mutex); return updates; }
    QStringList finalsNow() const { QMutexLocker lock(&mutex); return finals; }
    QStringList errorsNow() const { QMutexLocker lock(&mutex); return errors; }
    // `value(0)` gives a null exception_ptr when no error has come in, where indexing an empty
    // list would be invalid.
    std::exception_ptr firstError() const { QMutexLocker lock(&mutex); return errorValues.value(0); }

    static RerozTranscriptionProvider::TextCallback onUpdate(const std::shared_ptr<TranscriptRecorder> &self)
    {
        // The callback holds a shared_ptr, so the recorder outlives a session that still reports
        // after the test has dropped its own reference.
        return [self](const QString &text) { QMutexLocker lock(&self->mutex); self->updates << text; };
    }
    static RerozTranscriptionProvider::TextCallback onFinal(const std::shared_ptr<TranscriptRecorder> &self)
    {
        return [self](const QString &text) { QMutexLocker lock(&self->mutex); self->finals << text; };
    }
    static RerozTranscriptionProvider::ErrorCallback onError(const std::shared_ptr<TranscriptRecorder> &self)
    {
        return [self](std::exception_ptr error) {
            // Both lists grow under one lock, so a description and its exception share the same
            // index.
            QMutexLocker lock(&self->mutex);
            self->errors << RerozTranscriptionProvider::describe(error);
            self->errorValues << error;
        };
    }
};
