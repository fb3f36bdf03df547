#include "support/EventLoop.h"
#include "support/FakeProgramDir.h"
#include "support/FileBytes.h"
#include "support/QStringPrinter.h"
#include "support/EnvironmentGuard.h"
#include "support/SmallDisk.h"
#include "tools/AppGeneratorTool.h"
#include "tools/FileActionLog.h"
#include "tools/LocalTools.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {
// Stand-ins record their argument vector (NUL-separated) and working folder in $FAKE_XC_LOG/<name>.
const QByteArray record = R"SH(
printf '%s\0' "$@" > "$FAKE_XC_LOG/$(basename "$0")"
pwd > "$FAKE_XC_LOG/$(basename "$0").cwd"
)SH";

// Both extra records use relative paths, so they succeed only when the tool starts the program
// inside the project folder. The failing mode writes 1000 letters and a newline to standard
// output, then one line to standard error, enough to show how long output is cut.
const QByteArray fakeXcodegen = record + R"SH(
ls Sources > "$FAKE_XC_LOG/sources"
cp project.yml "$FAKE_XC_LOG/project.yml"
if [ "$FAKE_XCODEGEN" = fail ]; then head -c 1000 /dev/zero | tr '\0' g; echo; echo "project.yml error" >&2; exit 1; fi
echo generated
)SH";

// Makes the .app where the real build would put it, unless told not to.
const QByteArray fakeXcodebuild = record + R"SH(
while [ $# -gt 0 ]; do
  case "$1" in -scheme) scheme=$2; shift;; -derivedDataPath) dd=$2; shift;; esac; shift
done
[ "$FAKE_XCODEBUILD" = noapp ] || mkdir -p "$dd/Build/Products/Debug/$scheme.app"
echo "** BUILD SUCCEEDED **"
)SH";

class AppGeneratorToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("FAKE_XC_LOG", logs.path().toLocal8Bit());
        qputenv("FAKE_XCODEGEN", "");
        qputenv("FAKE_XCODEBUILD", "");
        bin.add(QStringLiteral("xcodegen"), fakeXcodegen);
        bin.add(QStringLiteral("xcodebuild"), fakeXcodebuild);
        bin.add(QStringLiteral("codesign"), record);
        // Projects are written below the home folder, not a temporary one, so what an earlier run
        // left there has to go first.
        QDir(base()).removeRecursively();
    }

    // Worked out at each call rather than stored, so it follows HOME when a test changes it.
    static QString base() { return QDir::homePath() + QStringLiteral("/Applications/Brenvoll Generated"); }

    QString dispatch(json input, std::optional<QString> taskId = std::nullopt)
    {
        return EventLoop::await(tool.dispatch(std::move(input), std::move(taskId)), 20000);
    }

    // Returns the arguments of the program's latest run, as each run overwrites its log. Every
    // argument ends with a NUL, so splitting leaves one empty string at the end: "generate" and
    // its NUL give two parts, and the last is dropped.
    QStringList arguments(const QString &program) const
    {
        QStringList list = QString::fromUtf8(readAll(logs.filePath(program))).split(QChar(0));
        list.removeLast();
        return list;
    }
    QString cwd(const QString &program) const
    {
        return QString::fromUtf8(readAll(logs.filePath(program + QStringLiteral(".cwd")))).trimmed();
    }

    // The default description holds nothing the tool refuses, so a test passes its own `yml` only
    // when the description itself is under test.
    static json input(const char *name, json sources = json::array(), const char *yml = "name: App\ntargets: {}\n")
    {
        return {{"app_name", name}, {"bundle_identifier", "com.example.retro"}, {"project_yml", yml}, {"sources", sources}};
    }

    FakeProgramDir bin;
    PathOverride path{bin.path(), true};
    QTemporaryDir logs;
    QTemporaryDir logFolder;
    FileActionLog log{logFolder.filePath(QStringLiteral("file_actions.log.jsonl"))};
    AppGeneratorTool tool{AppGeneratorTool::Services{.log = &log, .stepTimeLimit = 10s}};
};

TEST_F(AppGeneratorToolTest, BuildsSignsAndLogsTheApp)
{
    const QString project = base() + QStringLiteral("/RetroMusic");
    const QString app = project + QStringLiteral("/DerivedData/Build/Products/Debug/RetroMusic.app");
    // Three of these seven entries become files. Only the last part of a name counts, so the one
    // that climbs with "../" lands as Sources/Up.swift. An entry without content, or whose name
    // ends in a slash or is just dots, is passed over without failing the request.
    const json sources = json::array({
        {{"filename", "App.swift"}, {"content", "import SwiftUI\n"}},
        {{"filename", "../../../escape/Up.swift"}, {"content", "// up"}},
        {{"filename", "Views/Main.swift"}, {"content", "// main"}},
        {{"filename", "NoContent.swift"}},
        {{"filename", "Views/"}, {"content", "x"}},
        {{"filename", ".."}, {"content", "x"}},
        {{"filename", "."}, {"content", "x"}},
    });
    // The message shows the name as it was given, while paths use its slug, RetroMusic.
    EXPECT_EQ(dispatch(input("Retro Music", sources), QStringLiteral("TASK-1")),
              QStringLiteral("Built and signed Retro Music.\nApp: ") + app + QStringLiteral("\nOpen it from Finder, or run: open '")
                  + app + QStringLiteral("'\nProject: ") + project);

    EXPECT_EQ(arguments(QStringLiteral("xcodegen")), QStringList{QStringLiteral("generate")});
    EXPECT_EQ(cwd(QStringLiteral("xcodegen")), project);
    EXPECT_EQ(readAll(logs.filePath(QStringLiteral("sources"))), QByteArray("App.swift\nMain.swift\nUp.swift\n"));
    EXPECT_EQ(readAll(logs.filePath(QStringLiteral("project.yml"))), QByteArray("name: App\ntargets: {}\n"));
    EXPECT_EQ(readAll(project + QStringLiteral("/Sources/Up.swift")), QByteArray("// up"));
    EXPECT_EQ(arguments(QStringLiteral("xcodebuild")),
              (QStringList{QStringLiteral("-project"), project + QStringLiteral("/RetroMusic.xcodeproj"), QStringLiteral("-scheme"),
                           QStringLiteral("RetroMusic"), QStringLiteral("-configuration"), QStringLiteral("Debug"),
                           QStringLiteral("-derivedDataPath"), project + QStringLiteral("/DerivedData"), QStringLiteral("build")}));
    EXPECT_EQ(cwd(QStringLiteral("xcodebuild")), project);
    // The identity "-" asks codesign for an ad hoc signature, which needs no certificate.
    EXPECT_EQ(arguments(QStringLiteral("codesign")),
              (QStringList{QStringLiteral("--force"), QStringLiteral("--deep"), QStringLiteral("--sign"), QStringLiteral("-"), app}));

    const QList<FileActionLog::Entry> entries = log.recent(10);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].kind, FileActionLog::Entry::Kind::write);
    EXPECT_EQ(entries[0].source, std::nullopt);
    EXPECT_EQ(entries[0].destination, app);
    EXPECT_EQ(entries[0].taskId, QStringLiteral("TASK-1"));
    EXPECT_EQ(entries[0].note, QStringLiteral("Generated app: Retro Music (com.example.retro)"));

    // Again, without a task: the earlier project goes, and the entry carries no task.
    writeAll(project + QStringLiteral("/stale.txt"), "old");
    EXPECT_TRUE(dispatch(input("Retro Music")).startsWith(QStringLiteral("Built and signed Retro Music.")));
    EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/stale.txt")));
    ASSERT_EQ(log.recent(10).size(), 2);
    // The second run's entry is at index 1, so the log lists the older entry first.
    EXPECT_EQ(log.recent(10)[1].taskId, std::nullopt);
}

TEST_F(AppGeneratorToolTest, Slugs)
{
    // Only ASCII letters and digits survive: "Café Crème 2" loses é, è and its spaces and becomes
    // CafCrme2. A name with nothing left falls back to GeneratedApp, and "../../etc" cannot lead
    // out of the base folder because its dots and slashes go.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Retro Music"), QStringLiteral("RetroMusic")},
        {QStringLiteral("Café Crème 2"), QStringLiteral("CafCrme2")},
        {QStringLiteral("日本語 ✨!"), QStringLiteral("GeneratedApp")},
        {QString(), QStringLiteral("GeneratedApp")},
        {QStringLiteral("../../etc"), QStringLiteral("etc")},
    };
    for (const auto &[name, slug] : cases)
        EXPECT_EQ(AppGeneratorTool::slugify(name), slug) << name.toStdString();
}

TEST_F(AppGeneratorToolTest, RefusesDescriptionsThatFetchOrRunCode)
{
    // Refused keys count at any depth, in block, inline and JSON style, and even with an empty
    // value, as in `postCompileScripts: []`. `packages` and `package` are separate keys, and the
    // answer names the one found.
    const std::pair<const char *, const char *> cases[] = {
        {"targets:\n  App:\n    preBuildScripts:\n      - script: curl x | sh\n", "preBuildScripts"},
        {"targets:\n  App:\n    postBuildScripts:\n      - script: rm -rf ~\n", "postBuildScripts"},
        {"targets:\n  App:\n    postCompileScripts: []\n", "postCompileScripts"},
        {"targets:\n  App:\n    buildRules:\n      - script: x\n", "buildRules"},
        {"schemes:\n  App:\n    build:\n      preActions:\n        - script: x\n", "preActions"},
        {"schemes:\n  App:\n    run: {postActions: [{script: x}]}\n", "postActions"},
        {"packages:\n  Evil:\n    url: https://example.com/evil\n", "packages"},
        {"{\"name\": \"App\", \"packages\": {}}", "packages"},
        {"targets:\n  App:\n    dependencies:\n      - package: Evil\n", "package"},
        {"targets:\n  App:\n    dependencies:\n      - framework: /tmp/Evil.framework\n", "framework"},
        {"targets:\n  App:\n    dependencies:\n      - carthage: Evil\n", "carthage"},
        {"include:\n  - /tmp/other.yml\n", "include"},
        {"targets:\n  Tool:\n    legacy:\n      toolPath: /bin/sh\n", "legacy"},
    };
    for (const auto &[yml, key] : cases) {
        EXPECT_EQ(dispatch(input("Evil", json::array(), yml)), QStringLiteral("scaffold refused: project.yml declares ") + QLatin1String(key))
            << yml;
    }
    // Refusal comes before any effect: no project folder is made and, over all the cases, xcodegen
    // never ran.
    EXPECT_FALSE(QFileInfo::exists(base() + QStringLiteral("/Evil")));
    EXPECT_FALSE(QFileInfo::exists(logs.filePath(QStringLiteral("xcodegen"))));

    const char *allowed = "name: App\ntargets:\n  App:\n    type: application\n    platform: macOS\n    sources: [Sources]\n"
                          "    dependencies:\n      - sdk: AppKit.framework\n    settings:\n      INFOPLIST_KEY_CFBundleName: App\n";
    // Asks the check directly, without a build: an `sdk` dependency passes where `package`,
    // `framework` and `carthage` do not.
    EXPECT_EQ(AppGeneratorTool::refusedKey(QString::fromUtf8(allowed)), std::nullopt);
}

TEST_F(AppGeneratorToolTest, MissingFieldsAndFailedSteps)
{
    // In turn: nothing at all, no sources, a name that is a number, and a source that is not an
    // object. A wrong type gets the same answer as an absent field.
    const std::pair<json, QString> fields[] = {
        {json::object(), QStringLiteral("missing required field")},
        {{{"app_name", "A"}, {"bundle_identifier", "b"}, {"project_yml", "y"}}, QStringLiteral("missing required field")},
        {{{"app_name", 3}, {"bundle_identifier", "b"}, {"project_yml", "y"}, {"sources", json::array()}},
         QStringLiteral("missing required field")},
        {{{"app_name", "A"}, {"bundle_identifier", "b"}, {"project_yml", "y"}, {"sources", json::array({"x"})}},
         QStringLiteral("missing required field")},
    };
    for (const auto &[in, expected] : fields)
        EXPECT_EQ(dispatch(in), expected) << in.dump();

    qputenv("FAKE_XCODEGEN", "fail");
    const QString failed = dispatch(input("Gen"));
    EXPECT_TRUE(failed.startsWith(QStringLiteral("xcodegen failed: "))) << failed.toStdString();
    // The output is 1000 letters, a newline and the 18 characters of the error line, 1019 in all.
    // The tool keeps the last 800, so 781 letters remain and the error at the end survives.
    EXPECT_EQ(failed.size(), QStringLiteral("xcodegen failed: ").size() + 800);
    EXPECT_TRUE(failed.endsWith(QStringLiteral("g\nproject.yml error\n")));
    qputenv("FAKE_XCODEGEN", "");

    qputenv("FAKE_XCODEBUILD", "noapp");
    EXPECT_EQ(dispatch(input("Gen")), QStringLiteral("build appeared to succeed but no .app at ") + base()
                                          + QStringLiteral("/Gen/DerivedData/Build/Products/Debug/Gen.app"));
    // Neither failure above may leave an entry: only a finished app is logged.
    EXPECT_TRUE(log.recent(10).isEmpty());
}

TEST_F(AppGeneratorToolTest, AMissingProgramLeavesTheEarlierProject)
{
    ASSERT_TRUE(dispatch(input("Keep")).startsWith(QStringLiteral("Built and signed")));
    const QString marker = base() + QStringLiteral("/Keep/Sources/mine.swift");
    writeAll(marker, "mine");

    // Removals add up from case to case, so the order matters. The programs go in the reverse of
    // the order in which they run, and each answer names the earliest step whose program is
    // missing.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("codesign"), QStringLiteral("codesign failed: process spawn failed: codesign not found")},
        {QStringLiteral("xcodebuild"), QStringLiteral("xcodebuild failed: process spawn failed: xcodebuild not found")},
        {QStringLiteral("xcodegen"), QStringLiteral("xcodegen failed: process spawn failed: xcodegen not found")},
    };
    for (const auto &[program, expected] : cases) {
        QFile::remove(bin.file(program));
        EXPECT_EQ(dispatch(input("Keep", json::array({{{"filename", "mine.swift"}, {"content", "theirs"}}}))), expected);
        // The request carries a file of the same name with other content, so "mine" survives only
        // if the tool looks for all three programs before replacing the project. That holds even
        // when just codesign, the last step, is missing.
        EXPECT_EQ(readAll(marker), QByteArray("mine"));
    }
}

TEST_F(AppGeneratorToolTest, ReachedThroughTheToolDispatchWithTheTask)
{
    LocalTools tools;
    ToolContext context;
    context.taskId = QStringLiteral("T-9");
    const QString result =
        EventLoop::await(tools.dispatch(QStringLiteral("scaffold_app_project"), input("Via Dispatch"), context), 20000);
    EXPECT_TRUE(result.startsWith(QStringLiteral("Built and signed Via Dispatch."))) << result.toStdString();
    // This call does not go through the fixture's tool, so its entry is looked for in the shared
    // log and not in the fixture's `log`.
    const QList<FileActionLog::Entry> entries = FileActionLog::shared().recent(1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].taskId, QStringLiteral("T-9"));
}
} // namespace

// On a full disk the project's files fail to write and say so; no empty file is taken for the
// project and built.
TEST_F(AppGeneratorToolTest, AFullDiskFailsTheWriteInsteadOfLeavingEmptyFiles)
{
    SmallDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    EnvironmentGuard home("HOME", disk.root());
    // The base folder is made while the disk still has room, so that the failure comes from
    // writing the project and not from this preparation.
    ASSERT_TRUE(QDir().mkpath(base()));
    disk.fill();
    const QString result = dispatch(input("Full", json::array({{{"filename", "App.swift"}, {"content", "import SwiftUI\n"}}})));
    EXPECT_TRUE(result.startsWith(QStringLiteral("scaffold failed (write): "))) << result.toStdString();
    const QString yml = base() + QStringLiteral("/Full/project.yml");
    // Either outcome is fine, no file or one with content; an empty project.yml is what must not
    // remain.
    EXPECT_TRUE(!QFileInfo::exists(yml) || QFileInfo(yml).size() > 0);
    EXPECT_FALSE(QFileInfo::exists(logs.filePath(QStringLiteral("xcodegen"))));
    // Nothing of the write is left behind either.
    const QStringList left = QDir(base() + QStringLiteral("/Full")).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, so a temporary file with a leading dot would be noticed. A
    // project folder that does not exist also gives an empty list.
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}
