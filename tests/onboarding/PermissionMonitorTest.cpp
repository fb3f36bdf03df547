// The permissions behind the settings page's list: what each reads, when a relaunch is needed,
// the notification status read in the background, and asking for everything in one pass.
#include "onboarding/PermissionMonitor.h"
#include "voice/recording/MicPermissionGate.h"

#include "support/EventLoop.h"
#include "support/FakeAccessibilityTrust.h"
#include "support/FakeEventStore.h"
#include "support/FakeMicrophoneAccess.h"
#include "support/FakeScreenGrabber.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/LogCapture.h"

#include <QCoro/QCoroSignal>

#include <gtest/gtest.h>

using Kind = PermissionMonitor::Kind;
using Status = PermissionMonitor::Status;

namespace {

// A notification service whose answer comes when the test says so.
class SlowNotificationCenter : public FakeUserNotificationCenter
{
    Q_OBJECT

public:
    // The request is counted before the coroutine suspends, so a test can see it while it is still
    // unanswered. It resumes when `answered` is emitted on this object, and the signal's one
    // argument becomes the result.
    QCoro::Task<bool> requestAuthorization() override
    {
        ++authorizationRequests;
        const bool allowed = co_await qCoro(this, &SlowNotificationCenter::answered);
        co_return allowed;
    }
    // A signal is not kept for later: an answer emitted before `requestAuthorization` is waiting
    // reaches nobody. The monitor therefore has to exist before a test calls this.
    void answer(bool allowed) { Q_EMIT answered(allowed); }

Q_SIGNALS:
    void answered(bool allowed);
};

// An accessibility switch the user has not turned on, whatever is asked.
class RefusingAccessibilityTrust : public FakeAccessibilityTrust
{
    Q_OBJECT

public:
    // Counts the request and leaves `trusted` as it was, so a status read afterwards still finds
    // the switch off.
    bool requestAccess() override
    {
        ++requests;
        return false;
    }
};

class PermissionMonitorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The sources hold plain pointers to members of the fixture. Each test makes its monitor
        // as a local, so the monitor is gone before the fakes are. A test that swaps a fake does
        // it in `sources` before making the monitor.
        sources.accessibility = &accessibility;
        sources.microphone = microphone;
        sources.speech = speech;
        sources.screen = &screen;
        sources.notifications = &notifications;
        sources.events = &events;
        sources.relaunch = [this] { ++relaunches; };
        sources.openSettingsPanel = [this](const QString &panel) {
            panels.append(panel);
            return true;
        };
        microphone->status = MicrophoneAccess::Status::Authorized;
        // The gate is reached through static calls, so what it holds would carry over from one
        // test to the next. It is reset, then given the same microphone object the sources hold.
        MicPermissionGate::resetForTesting();
        MicPermissionGate::setAccess(microphone);
    }
    void TearDown() override
    {
        MicPermissionGate::setAccess(nullptr);
        MicPermissionGate::resetForTesting();
    }

    // Looks only at the listed rows, where `monitor.status()` also answers for kinds without one.
    // A missing row is recorded as a failure, because the NotDetermined returned for it could
    // otherwise satisfy an expectation of NotDetermined.
    static Status rowStatus(const PermissionMonitor &monitor, Kind kind)
    {
        for (const PermissionMonitor::Row &row : monitor.rows()) {
            if (row.kind == kind)
                return row.status;
        }
        ADD_FAILURE() << "no row " << PermissionMonitor::rawValue(kind).toStdString();
        return Status::NotDetermined;
    }

    FakeAccessibilityTrust accessibility;
    std::shared_ptr<FakeMicrophoneAccess> microphone = std::make_shared<FakeMicrophoneAccess>();
    std::shared_ptr<FakeSpeechRecognizer::Service> speech = std::make_shared<FakeSpeechRecognizer::Service>();
    FakeScreenGrabber screen;
    FakeUserNotificationCenter notifications;
    FakeEventStore events;
    PermissionSources sources;
    QStringList panels;
    int relaunches = 0;
};

TEST_F(PermissionMonitorTest, ListsWhatAnX11DesktopAsksWithoutTheOnesItHasNoGrantFor)
{
    screen.allowed = false;
    // Fixes the road, so the rows do not depend on the session the tests happen to run in.
    sources.keyRoad = [] { return PermissionSources::KeyRoad::X11; };
    PermissionMonitor monitor(sources);
    QStringList ids, titles;
    for (const PermissionMonitor::Row &row : monitor.rows()) {
        ids << row.id();
        titles << row.title;
    }
    EXPECT_EQ(ids, (QStringList{"microphone", "keys", "pasteKeys", "screenRecording", "accessibility", "notifications"}));
    EXPECT_EQ(titles, (QStringList{"Microphone", "Keyboard input", "Typed paste key", "Screen Recording", "Accessibility",
                                   "Notifications"}));
    // Without access the screen reads denied; the accessibility bus is off until allowed, which
    // nobody refused. The X server hears and types keys.
    EXPECT_EQ(rowStatus(monitor, Kind::ScreenRecording), Status::Denied);
    EXPECT_EQ(rowStatus(monitor, Kind::Accessibility), Status::NotDetermined);
    // The same status has different words by kind: for accessibility NotDetermined reads "Off".
    EXPECT_EQ(PermissionMonitor::statusText(Kind::Accessibility, Status::NotDetermined), QStringLiteral("Off"));
    EXPECT_EQ(rowStatus(monitor, Kind::Keys), Status::Granted);
    EXPECT_EQ(rowStatus(monitor, Kind::PasteKeys), Status::Granted);
    EXPECT_EQ(monitor.status(Kind::Automation), Status::NotDetermined);
    // The kinds not listed are still read and have a panel.
    EXPECT_EQ(monitor.status(Kind::Calendars), Status::Granted);
    EXPECT_EQ(monitor.status(Kind::Contacts), Status::NotDetermined);
    // A panel can be opened by kind or by row id. An id that matches no kind opens nothing: three
    // calls here leave two panels recorded.
    monitor.openSettings(Kind::Contacts);
    monitor.openSettings(QStringLiteral("accessibility"));
    monitor.openSettings(QStringLiteral("nonsense"));
    EXPECT_EQ(panels, (QStringList{"online-accounts", "universal-access"}));
    // `rowList` gives the rows as variant maps. Row 0 is the microphone, which SetUp authorised.
    EXPECT_EQ(monitor.rowList().at(0).toMap().value("statusText"), QStringLiteral("Granted"));
}

// One case sets three services to matching answers and expects the same status from each.
struct MappingCase {
    const char *name;
    MicrophoneAccess::Status microphone;
    SpeechRecognizer::AuthorizationStatus speech;
    EventStore::AuthorizationStatus calendars;
    Status expected; // of all three
};

class StatusMapping : public PermissionMonitorTest, public testing::WithParamInterface<MappingCase>
{
};

TEST_P(StatusMapping, ReadsTheServicesAnswer)
{
    const MappingCase &c = GetParam();
    microphone->status = c.microphone;
    speech->current = c.speech;
    events.status = c.calendars;
    PermissionMonitor monitor(sources);
    // Only the microphone has a row here. Speech and calendars are read through `status()`, as
    // looking for their rows would record a failure.
    EXPECT_EQ(rowStatus(monitor, Kind::Microphone), c.expected);
    EXPECT_EQ(monitor.status(Kind::Speech), c.expected);
    EXPECT_EQ(monitor.status(Kind::Calendars), c.expected);
}

using Mic = MicrophoneAccess::Status;
using Speech = SpeechRecognizer::AuthorizationStatus;
using Calendar = EventStore::AuthorizationStatus;
// Several answers fold into one status: calendars that can only be written count as granted, and a
// restricted service counts as denied. The last argument turns each case's name into the test's
// name, so names must be unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusMapping,
    testing::Values(MappingCase{"Authorised", Mic::Authorized, Speech::Authorized, Calendar::FullAccess, Status::Granted},
                    MappingCase{"WriteOnlyCalendars", Mic::Authorized, Speech::Authorized, Calendar::WriteOnly, Status::Granted},
                    MappingCase{"Denied", Mic::Denied, Speech::Denied, Calendar::Denied, Status::Denied},
                    MappingCase{"Restricted", Mic::Restricted, Speech::Restricted, Calendar::Restricted, Status::Denied},
                    MappingCase{"NotAsked", Mic::NotDetermined, Speech::NotDetermined, Calendar::NotDetermined,
                                Status::NotDetermined}),
    [](const testing::TestParamInfo<MappingCase> &info) { return info.param.name; });

TEST_F(PermissionMonitorTest, OnlyAGrantMadeWhileTheMonitorExistsNeedsARelaunch)
{
    accessibility.trusted = true; // granted before: nothing to apply
    screen.allowed = false;
    PermissionMonitor monitor(sources);
    // What the monitor read when it was made is the baseline. Accessibility is on both then and at
    // the refresh, so it adds nothing; the screen goes from refused to allowed, and that change
    // alone sets the flag.
    EXPECT_FALSE(monitor.needsRelaunch());

    screen.allowed = true;
    EXPECT_FALSE(monitor.needsRelaunch()); // seen at the next refresh only
    monitor.refresh();
    EXPECT_TRUE(monitor.needsRelaunch());
    EXPECT_EQ(rowStatus(monitor, Kind::ScreenRecording), Status::Granted);

    monitor.quitAndRelaunch();
    EXPECT_EQ(relaunches, 1);
}

TEST_F(PermissionMonitorTest, NotificationsReadNotAskedUntilTheServiceAnswers)
{
    SlowNotificationCenter slow;
    sources.notifications = &slow;
    PermissionMonitor monitor(sources);
    EXPECT_EQ(rowStatus(monitor, Kind::Notifications), Status::NotDetermined);
    int rowChanges = 0;
    // Connected after the monitor is made, so only changes from here on are counted: the one
    // answer must give exactly one `rowsChanged`.
    QObject::connect(&monitor, &PermissionMonitor::rowsChanged, [&] { ++rowChanges; });
    slow.answer(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return monitor.cachedNotificationStatus() == Status::Granted; }));
    EXPECT_EQ(rowStatus(monitor, Kind::Notifications), Status::Granted);
    EXPECT_EQ(rowChanges, 1);
}

TEST_F(PermissionMonitorTest, AnUnreachableNotificationServiceReadsDenied)
{
    // Set before the monitor is made, because the monitor asks the service by itself: nothing else
    // in this test starts a request.
    notifications.authorizationError = QStringLiteral("no notification service");
    PermissionMonitor monitor(sources);
    ASSERT_TRUE(EventLoop::runUntil([&] { return monitor.cachedNotificationStatus() == Status::Denied; }));
    EXPECT_EQ(rowStatus(monitor, Kind::Notifications), Status::Denied);
}

TEST_F(PermissionMonitorTest, WithEverythingGrantedTheDiagnosticOpensNoPanel)
{
    accessibility.trusted = true;
    PermissionMonitor monitor(sources);
    bool finished = false;
    QObject::connect(&monitor, &PermissionMonitor::diagnosticFinished, [&] { finished = true; });
    monitor.runDiagnostic();
    ASSERT_TRUE(EventLoop::runUntil([&] { return finished; }));
    EXPECT_TRUE(panels.isEmpty());
    EXPECT_EQ(accessibility.requests, 0);
    EXPECT_EQ(speech->requests, 0);
    // At least one, not exactly one: the monitor also asks the service in the background for its
    // status, so the diagnostic is not the only source of requests.
    EXPECT_GE(notifications.authorizationRequests, 1);
}

TEST_F(PermissionMonitorTest, TheDiagnosticAsksWhatIsMissingAndOpensThePanelsOfWhatStillIs)
{
    RefusingAccessibilityTrust refusing;
    sources.accessibility = &refusing;
    microphone->status = MicrophoneAccess::Status::NotDetermined;
    speech->current = SpeechRecognizer::AuthorizationStatus::NotDetermined;
    screen.allowed = false;
    notifications.authorizationError = QStringLiteral("no notification service");
    // Capturing starts before the monitor exists, since its own background request can already
    // fail and log.
    LogCapture log;
    PermissionMonitor monitor(sources);
    bool finished = false;
    QObject::connect(&monitor, &PermissionMonitor::diagnosticFinished, [&] { finished = true; });
    monitor.runDiagnostic();
    // The microphone is asked first, and the rest waits for its answer.
    ASSERT_TRUE(EventLoop::runUntil([&] { return microphone->requests == 1; }));
    // Speech still stands at zero while the microphone is unanswered, which shows that the
    // questions come one after another and not all at once.
    EXPECT_EQ(speech->requests, 0);
    microphone->answer(true);
    ASSERT_TRUE(EventLoop::runUntil([&] { return finished; }));
    EXPECT_EQ(speech->requests, 1);
    EXPECT_EQ(refusing.requests, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Brenvoll PermissionMonitor: notification request failed -- no notification service")));
    // Only what is still refused after asking gets a panel, the screen before accessibility. The
    // microphone was allowed on the way, and the failed notification request is logged but opens
    // no panel.
    EXPECT_EQ(panels, (QStringList{"display", "universal-access"}));
}

} // namespace

#include "PermissionMonitorTest.moc"
