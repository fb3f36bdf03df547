#pragma once

#include "platform/FileDescriptor.h"
#include "tools/GogTool.h"

#include <QString>
#include <QStringList>

// The private place a gog run gets its files from and writes its files to. A path the user
// allowed may be swapped for a link while the question waits, and gog would follow it by name:
// so each file is judged again after the yes and opened through descriptors below its allowed
// folder, and gog only sees copies in a fresh 0700 folder of ours, which is also its working
// folder. What it writes there is moved to the allowed place the same way afterwards.
class GogStage
{
public:
    explicit GogStage(const PathPolicy &policy);
    ~GogStage();
    GogStage(const GogStage &) = delete;
    GogStage &operator=(const GogStage &) = delete;

    // Removes the folders of gog runs whose process no longer runs (a kill in the middle of a
    // run); returns how many went.
    static int removeStale();

    // Fills `arguments` (the checked ones) with the private places; the refusal, or empty.
    QString prepare(const GogTool::Checked &checked, QStringList *arguments);
    // gog's working folder.
    QString folder() const { return m_folder; }
    // Moves what gog wrote to the places allowed; one line per file that could not go there.
    QStringList deliver();

private:
    struct Output {
        QString slot; // the private folder gog writes into
        QString name; // the file's name in it; empty: everything gog put there
        QString input;
        PathPolicy::Resolved destination;
    };

    // A new private folder for one file; its path, or empty.
    QString newSlot();
    QString deliverOne(const Output &output);

    const PathPolicy &m_policy;
    QString m_folder;
    QString m_error;
    int m_slots = 0;
    QList<Output> m_outputs;
};
