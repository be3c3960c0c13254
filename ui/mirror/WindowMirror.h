// A mirror run from the window, into the same state as zota-cli's: planned
// at its start, where the steps that are no encode (tag rewrites, copies,
// moves) are done at once; its encodes become rows of the job list and go
// through the window's usual run, each file's row in the mirror's database
// written as it ends; the extras and the pruning follow once the encodes are
// over, unless the run was stopped.
#pragma once

#include "mirror/MirrorDialog.h"
#include "run/RunSession.h"

#include "encoder/mirror/MirrorWork.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

class JobList;

// What a mirror did, by action.
struct MirrorCounts {
    size_t encoded = 0, reEncoded = 0, retagged = 0, copied = 0, moved = 0, pruned = 0, kept = 0,
           orphans = 0, unchanged = 0, failed = 0, stopped = 0;
};

class WindowMirror final : public QObject {
    Q_OBJECT

public:
    // Lives as long as the session, which it hands its rows to.
    WindowMirror(JobList& jobs, RunSession& session);
    ~WindowMirror() override;

    // GUI thread: "" when the mirror started (or was over at once), else why
    // not, the engine's reason (another mirror into the destination holds it).
    QString Start(const MirrorRequest& request, const RunSession::Choices& choices);
    bool Running() const { return work_ != nullptr; }
    const MirrorCounts& Counts() const { return counts_; }
    // The reasons of what failed or was kept, as the log has them.
    const QStringList& Reasons() const { return reasons_; }

signals:
    void Finished();

private:
    void CarryQuickSteps();
    void AddRows(const TEncoderConfig& config);
    RunSession::FileHooks Hooks();
    void Told(const std::string& source, const EncodeVerdict& verdict);
    void Finish();
    void TakeDown();
    void Note(size_t& count, const std::string& reason);

    // An encode of the plan; its worker's prepare and then its outcome take
    // turn, so that the one sees what the other wrote on another thread.
    struct Encode {
        MirrorStep* step = nullptr; // into plan_
        std::mutex turn;
    };

    JobList& jobs_;
    RunSession& session_;
    std::unique_ptr<MirrorWork> work_; // holds the destination's lock while the mirror runs
    MirrorPlan plan_;
    bool prune_ = false;
    std::unordered_map<std::string, std::unique_ptr<Encode>> encodes_; // by source
    std::unordered_set<const JobItem*> rows_; // the rows of this mirror, while it starts
    std::unordered_set<std::string> told_;    // encodes whose outcome came
    // Held shared by each worker's prepare, alone while the encodes and the
    // state they use are set up or taken down.
    std::shared_mutex workers_;
    // The session's run of the encodes, whose stop the mirror's reads ask; null outside it.
    std::atomic<const BatchRun*> encodesRun_{nullptr};
    MirrorCounts counts_;
    QStringList reasons_;
};
