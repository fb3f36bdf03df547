/*
 * Builds a plain QObject; a parent, when given, deletes it.
 */
#include "app/ClaudeClient.h"

ClaudeClient::ClaudeClient(QObject *parent)
    : QObject(parent)
{
}
