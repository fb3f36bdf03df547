#include "interview/views/InterviewTurnListModel.h"

#include "support/QStringPrinter.h"
#include "support/ScriptedInterviewSession.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
using namespace Qt::Literals::StringLiterals;

InterviewTurn turn(const QString &text)
{
    return {QUuid::createUuid(), InterviewSpeakerRole::me, text, QDateTime::currentDateTimeUtc(), true};
}

// Rows follow the session's turns in place, and the view's bottom anchor follows the last turn only.
TEST(InterviewTurnListModel, RowsFollowTheTurnsInPlace)
{
    ScriptedInterviewSession session;
    session.scriptedTurns = {turn(u"hello"_s)};
    InterviewTurnListModel model;
    model.setSession(&session);
    ASSERT_EQ(model.rowCount(), 1);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy last(&model, &InterviewTurnListModel::lastTurnTextChanged);

    session.scriptedTurns.append(turn(u"tell me more"_s));
    session.publish();
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(last.size(), 1);

    // An earlier turn changing does not move the bottom; the last one does.
    session.scriptedTurns[0].text = u"hello there"_s;
    session.scriptedTurns[0].isLive = false;
    session.publish();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(last.size(), 1);
    EXPECT_EQ(model.data(model.index(0), InterviewTurnListModel::TextRole).toString(), u"hello there"_s);
    EXPECT_FALSE(model.data(model.index(0), InterviewTurnListModel::IsLiveRole).toBool());
    session.scriptedTurns[1].text = u"tell me more about it"_s;
    session.publish();
    EXPECT_EQ(last.size(), 2);
    EXPECT_EQ(reset.size(), 0);

    // A new session's empty transcript starts over.
    session.scriptedTurns.clear();
    session.publish();
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(model.lastTurnText(), u""_s);
}
} // namespace
