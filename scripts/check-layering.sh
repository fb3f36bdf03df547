#!/usr/bin/env bash
# Fails when the layers leak: a file under platform/ that includes a subsystem header, engine
# code (anything outside the view library) that includes Qt Quick or QML, or a subsystem that
# includes one built after it without a line in the table below.
# Usage: check-layering.sh <Parlune source folder> <view files regex> <view files exception regex>
#        <composition root regex>
# The build runs it with the regexes that Parlune/CMakeLists.txt uses to pick the libraries.
set -euo pipefail
root="$1" ui="$2" not_ui="$3" composition_root="$4"
cd "$root"

# The subsystems in the order they are built: each one stands on those before it.
order=(app voice dictation screen pill pill-ui agent tools companion skills interview dashboard onboarding)

# The includes from one subsystem into a later one that the design asks for, "file header" and
# why. The composition root includes everything and is not listed. Anything else a lower floor
# needs from a higher one comes in as an interface or a function that the composition root hands
# it.
allowed_upward=(
  "agent/BackgroundTaskAgent.cpp skills/SkillLoader.h|the agent offers the installed skills to the model"
  "agent/BackgroundTaskAgent.cpp tools/LocalTools.h|the agent runs its tools"
  "agent/RuntimeMap.cpp skills/SkillLoader.h|the runtime map names the skills folder to the agent"
  "agent/TaskSupervisor.cpp tools/FileActionLog.h|the supervisor checks a task's claims against the file actions it logged"
  "dictation/VoiceSession.cpp companion/OverlayWindowController.h|dictation shows its listening state on the companion"
  "dictation/VoiceSession.cpp pill/PillModel.h|dictation can go into the pill's input"
  "dictation/VoiceSession.cpp pill/PillPresenter.h|dictation can go into the pill's input"
  "pill-ui/ChatActions.cpp dashboard/DashboardNav.h|a task's row in the chat opens its report in the dashboard"
  "pill-ui/NotchModel.h interview/InterviewSession.h|the notch carries the interview toggle and its state"
  "pill-ui/NotchWindowController.cpp dashboard/DashboardNav.h|the notch hosts the dashboard"
  "pill-ui/PillWindowController.cpp companion/OverlayWindowController.h|the pill hands pointing results to the companion"
  "pill-ui/UiModule.cpp onboarding/KeyboardRows.h|the view library registers every view's QML types"
  "pill-ui/UiModule.cpp onboarding/PLColors.h|the view library registers every view's QML types"
  "pill-ui/UiModule.cpp onboarding/PLKeyColors.h|the view library registers every view's QML types"
  "pill-ui/UiModule.cpp onboarding/PermissionMonitor.h|the view library registers every view's QML types"
  "pill/PillModel.cpp agent/MemoryStore.h|the pill's turns read and feed the agent's memory"
  "pill/PillModel.cpp agent/MessageLogStore.h|the pill logs its model traffic with the agent's"
  "pill/PillModel.cpp agent/PassiveMemoryExtractor.h|the pill's turns read and feed the agent's memory"
  "pill/PillModel.cpp agent/RuntimeMap.h|the pill spawns agent tasks"
  "pill/PillModel.cpp agent/TaskSupervisor.h|the pill spawns agent tasks"
  "pill/PillModel.cpp companion/CompanionManager.h|the pill's pointing flies the companion to what it located"
  "pill/PillModel.cpp companion/OverlayWindowController.h|the pill's pointing flies the companion to what it located"
  "pill/PillModel.cpp interview/InterviewProfileStore.h|the pill runs the interview mode"
  "pill/PillModel.cpp interview/ResumeStore.h|the pill runs the interview mode"
  "pill/PillModel.cpp interview/SilentInterviewSession.h|the pill runs the interview mode"
  "pill/PillModel.h interview/InterviewSession.h|the pill runs the interview mode"
  "pill/PillPrompts.h interview/InterviewProfile.h|the pill's interview prompt is built from the active profile"
  "pill/PointerTask.cpp companion/CompanionManager.h|the pill's pointing flies the companion to what it located"
  "pill/PointerTask.cpp companion/OverlayWindowController.h|the pill's pointing flies the companion to what it located"
)

subsystems=()
for d in */; do
  d="${d%/}"
  [[ "$d" == platform || "$d" == Resources ]] || subsystems+=("$d")
done
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($(IFS='|'; echo "${subsystems[*]}"))/"

status=0
while IFS= read -r hit; do
  echo "layering: the platform floor includes a subsystem: $hit" >&2
  status=1
done < <(grep -rnE --include='*.h' --include='*.cpp' "$pattern" platform || true)

# One grep over all the files (a process per file made this the slowest step of a build); each hit
# is "file:line:text", and source paths hold no colon.
quick='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](QtQuick|QtQml|QQuick|QQml)'
while IFS= read -r hit; do
  file="${hit%%:*}"
  if [[ "$file" =~ $ui ]] && ! [[ "$file" =~ $not_ui ]]; then
    continue
  fi
  echo "layering: engine code includes Qt Quick: $hit" >&2
  status=1
done < <(find . -path ./Resources -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's#^\./##' | sort |
  xargs -r -d '\n' grep -HnE "$quick" || true)
declare -A rank allowed
i=0
for subsystem in "${order[@]}"; do
  rank[$subsystem]=$i
  i=$((i + 1))
done
for line in "${allowed_upward[@]}"; do
  allowed["${line%%|*}"]=1
done
for subsystem in "${subsystems[@]}"; do
  if [[ -z "${rank[$subsystem]:-}" ]]; then
    echo "layering: the subsystem $subsystem has no place in the order of the subsystems" >&2
    status=1
  fi
done
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([a-z-]+)/([^">]+)[">]'
while IFS= read -r hit; do
  file="${hit%%:*}"
  line="${hit#*:}"
  [[ "$file" =~ $composition_root ]] && continue
  from="${file%%/*}"
  [[ -n "${rank[$from]:-}" ]] || continue
  [[ "$line" =~ $include ]] || continue
  to="${BASH_REMATCH[1]}"
  header="${BASH_REMATCH[1]}/${BASH_REMATCH[2]}"
  [[ -n "${rank[$to]:-}" ]] || continue
  if (( rank[$to] > rank[$from] )) && [[ -z "${allowed["$file $header"]:-}" ]]; then
    echo "layering: $file includes $header of a later subsystem; hand it in from the composition root or add it, with its reason, to allowed_upward in $0" >&2
    status=1
  fi
done < <(find "${order[@]}" -name '*.h' -o -name '*.cpp' 2>/dev/null | sort | xargs -r -d '\n' grep -HE "$include" || true)
exit $status
