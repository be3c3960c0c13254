// The carrying out of a mirror's plan, for both front ends: its state folder
// held for the run, the steps that are no encode (copies, tag rewrites,
// moves, extras, pruning) and the database rows around each encode, which
// the front end runs on its own threads. Each result is for the front end to
// word; the problems of the database come back in words.
#pragma once

#include "MirrorChoices.h"
#include "MirrorDatabase.h"
#include "MirrorFiles.h"
#include "MirrorPlan.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class MirrorResult {
    None,       // nothing for the front end to show (a row brought up to date, an encode left to it)
    Done,       // the step's action done (for an orphan: pruned)
    Unchanged,  // a source in step
    Settled,    // Kept or Failed while planning: the step's reason says why
    Failed,     // the reason says why; the row is as it was
    Stopped,
    Unrecorded, // done or not, the database could not record it: a problem says so
    Orphan,     // an orphan listed, not pruned
    Kept,       // an orphan left in place: the reason says why
};

struct MirrorOutcome {
    MirrorResult result = MirrorResult::None;
    std::string reason;
};

class MirrorWork {
public:
    // Creates the folder of output and those above it up to base; the reason
    // it could not, in the front end's words, or "".
    using FolderMaker = std::function<std::string(const std::string& base, const std::string& output)>;

    // destination absolute; stopped may be asked from any thread.
    MirrorWork(std::string destination, const MirrorChoices& choices, std::function<bool()> stopped,
               FolderMaker makeFolder);

    // The state folder made and held and its database opened (read only and
    // without making or holding anything for a dry run); the reason it could
    // not, "" on success. Another run holding it is such a reason.
    std::string Open(bool readOnly);
    bool DatabaseRefused() const { return databaseRefused_; } // the reason is the database's
    const std::string& Destination() const { return destination_; }
    std::string Absolute(const std::string& relative) const { return destination_ + "/" + relative; }

    // The plan over scan against the rows as Open found them.
    MirrorPlan Plan(const MirrorScan& scan, const MirrorSettings& settings);

    // Temporary files of killed runs beside everything the mirror has made or makes.
    void Sweep(const MirrorPlan& plan);
    // A step that is no encode, and an extra's step; an encode's is None.
    MirrorOutcome CarrySource(MirrorStep& step);
    MirrorOutcome CarryExtra(MirrorStep& step);
    // With prune the orphan's file goes when the mirror's own and unchanged;
    // without, it is listed. A row whose file is gone just goes.
    MirrorOutcome Prune(const MirrorOrphan& orphan, bool prune);

    // On any thread, around an encode of step: before it, the source's hashes
    // as it is now and its row marked pending (a reason fails the file
    // unencoded); after it, the row of the whole MP3 (true) or the row as it
    // was before this run.
    std::string BeforeEncode(MirrorStep& step);
    bool AfterEncode(MirrorStep& step, bool encoded);
    // Once the encodes are over: the folders files left, when empty.
    void RemoveLeftFolders();

    // What went wrong beside the steps (a row not recorded) and what was
    // left alone, since the last call.
    std::vector<std::string> TakeProblems();
    std::vector<std::string> TakeWarnings();

private:
    bool Record(const MirrorRecord& record);
    void Restore(const std::string& source);
    bool MarkPending(const MirrorStep& step);
    bool Finish(MirrorStep& step);
    void LeftFolder(const std::string& path);
    void Fingerprint(MirrorStep& step, bool audio);
    void DatabaseProblem(const std::string& what);
    void Problem(const std::string& message);
    void Warn(const std::string& message);

    const std::string destination_;
    const std::string state_;
    const MirrorChoices choices_;
    const std::function<bool()> stopped_;
    const FolderMaker makeFolder_;
    bool databaseRefused_ = false;
    std::optional<MirrorLock> lock_;
    std::unique_ptr<MirrorDatabase> database_;
    std::vector<MirrorRecord> records_; // the rows as this run found them
    std::vector<ExtraRecord> extras_;
    std::unordered_map<std::string_view, const MirrorRecord*> original_; // records_ by source
    std::mutex mutex_; // what the workers leave for the end of the run
    std::vector<std::string> problems_;
    std::vector<std::string> warnings_;
    std::vector<std::string> leftFolders_;
};
