/*
 * Sets up a plain QObject whose ensureLoaded() completes without suspending.
 */
#include "voice/LocalWhisperClient.h"

LocalWhisperClient::LocalWhisperClient(QObject *parent)
    : QObject(parent)
{
}

QCoro::Task<void> LocalWhisperClient::ensureLoaded()
{
    co_return;
}
