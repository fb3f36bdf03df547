#include "pill/ConversationStore.h"

ConversationStore::ConversationStore(QObject *parent)
    : QObject(parent)
{
}
