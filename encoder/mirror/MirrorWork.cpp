/*
 * Carries out planned steps so that a killed run can be picked up by the next one: a row is marked
 * pending before its file is written and gets the file's stamp and hash only once the file is
 * whole. Open comes first, since the other work relies on the database and the rows it loads.
 * Copies, moves and tag rewrites run from start to end here, while an encode is split into a part
 * before and a part after it. When a step fails, its row is put back from the rows kept since
 * Open. Messages and left folders gather under one mutex until they are collected.
 */
#include "MirrorWork.h"

#include "ContentHash.h"
#include "encoder/run/BatchPlan.h"
#include "encoder/tags/TagRewrite.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

// state_ is built from the member destination_, not from the parameter, which has been moved from
// by then; this relies on destination_ being declared first.
MirrorWork::MirrorWork(std::string destination, const MirrorChoices& choices, std::function<bool()> stopped,
                       FolderMaker makeFolder)
    : destination_(std::move(destination)), state_(destination_ + "/.zota"), choices_(choices),
      stopped_(std::move(stopped)), makeFolder_(std::move(makeFolder))
{
}

std::string MirrorWork::Open(bool readOnly)
{
    std::string error;
    if (readOnly) {
        // Reads what is there and changes nothing, not even by creating the database.
        database_ = MirrorDatabase::Open(state_, true, error);
    } else {
        // A folder that is already there is the normal case on a second run. mkdir makes one level
        // only, so the parent of the destination must exist.
        if ((::mkdir(destination_.c_str(), 0777) != 0 && errno != EEXIST) ||
            (::mkdir(state_.c_str(), 0777) != 0 && errno != EEXIST))
            return "cannot create " + state_ + ": " + std::strerror(errno);
        // Held before the database is opened for writing, and kept as a member so that it lasts as
        // long as this object.
        lock_.emplace(state_);
        if (!lock_->Held())
            return lock_->Error();
        database_ = MirrorDatabase::Open(state_, false, error);
    }
    if (!error.empty()) {
        // Set on this path alone, so a caller can tell a refused database from a folder or lock
        // that failed.
        databaseRefused_ = true;
        return error;
    }
    // With neither a database nor an error the rows stay empty, and the plan is made as if nothing
    // had been mirrored.
    if (database_) {
        records_ = database_->Sources();
        extras_ = database_->Extras();
    }
    // The keys are views into the strings of records_ and the values point at its elements, so
    // records_ must not change after this.
    for (const MirrorRecord& record : records_)
        original_.emplace(record.source, &record);
    return {};
}

MirrorPlan MirrorWork::Plan(const MirrorScan& scan, const MirrorSettings& settings)
{
    return PlanMirror(scan, records_, extras_, choices_, settings, stopped_);
}

void MirrorWork::Sweep(const MirrorPlan& plan)
{
    // Takes names from the old rows as well as the plan: a killed run may have been writing where
    // this run writes nothing.
    std::vector<std::string> outputs;
    for (const MirrorRecord& record : records_)
        for (const std::string& own : {record.output, record.pending})
            if (!own.empty())
                outputs.push_back(Absolute(own));
    for (const MirrorStep& step : plan.steps)
        if (!step.output.empty())
            outputs.push_back(Absolute(step.output));
    SweepOutputFolders(outputs);
}

bool MirrorWork::Record(const MirrorRecord& record)
{
    // A failure is queued as a problem here, so callers need only act on the result.
    if (database_->Put(record))
        return true;
    DatabaseProblem(record.source);
    return false;
}

// The row as it was before this run, or none.
void MirrorWork::Restore(const std::string& source)
{
    // A source that had no row before this run has its pending row removed; one that had a row
    // gets it back with its old hashes and output.
    const auto before = original_.find(source);
    const bool ok = before == original_.end() ? database_->Remove(source) : database_->Put(*before->second);
    if (!ok)
        DatabaseProblem(source);
}

// Starts from the row as Open found it, not from step.record, whose hashes may already be new.
// With a row for "a.mp3" and a step to "b.mp3", the row written has output "a.mp3" and pending
// "b.mp3", so both files stay known if the run is killed.
bool MirrorWork::MarkPending(const MirrorStep& step)
{
    const auto before = original_.find(step.source);
    MirrorRecord row = before == original_.end() ? MirrorRecord{} : *before->second;
    row.source = step.source;
    row.pending = step.output;
    return Record(row);
}

// A whole file at the step's output: its row with the file's stamp and hash.
// Until the row is written, the row as it was still says the file was
// pending, so a run killed in between makes it again: the old files and
// the row of a source it takes over go first.
bool MirrorWork::Finish(MirrorStep& step)
{
    for (const auto& [own, stamp] : step.obsolete) {
        const std::string old = Absolute(own);
        // Without a planned stamp the file is compared with its own present stamp. A file that is
        // kept only gives a warning, and the step still finishes.
        if (std::string kept = RemoveIfStamped(old, stamp ? *stamp : StampOf(old)); !kept.empty())
            Warn(kept);
        LeftFolder(old);
    }
    if (!step.adopted.empty() && !database_->Remove(step.adopted))
        DatabaseProblem(step.adopted);
    MirrorRecord row = step.record;
    const std::string path = Absolute(step.output);
    // The stamp is taken before the bytes are read, so a change made during the hashing leaves a
    // stamp that no longer fits the file.
    const FileStamp written = StampOf(path);
    const HashOutcome hash = FileHash(path);
    row.output = step.output;
    row.pending.clear();
    // This is the source's stamp from before its hashes were read: a source edited during the
    // encode will differ from its row in the next run.
    row.stamp = step.stamp;
    row.outputStamp = written;
    row.outputHash = hash.hash;
    return Record(row);
}

// A folder a file left: removed once the encodes are over, if empty by
// then, so that no worker finds the folder of its output gone.
void MirrorWork::LeftFolder(const std::string& path)
{
    // Encodes finish on several threads, and all of them add to this list.
    const std::lock_guard lock(mutex_);
    leftFolders_.push_back(path);
}

void MirrorWork::RemoveLeftFolders()
{
    const std::lock_guard lock(mutex_);
    for (const std::string& path : leftFolders_)
        RemoveEmptyFolders(destination_, path);
    leftFolders_.clear();
}

// The source's hashes, read now unless planning read them for its present stamp.
void MirrorWork::Fingerprint(MirrorStep& step, bool audio)
{
    const FileStamp now = StampOf(step.source);
    if (step.hashed && now == step.stamp)
        return;
    // Set before the hashes are read, so the stamp is never newer than the content they describe.
    step.stamp = now;
    // For a plain copy the hash of the whole file goes into audioHash, and tagsHash is left as it
    // was.
    if (!audio) {
        step.record.audioHash = FileHash(step.source).hash;
        return;
    }
    step.record.audioHash = AudioHash(step.source, stopped_).hash;
    // The hash depends on the tag choices as well as on the source's tags.
    step.record.tagsHash = TagsHash(ReadSourceTags(step.source), choices_.tags);
}

// The steps that write share one order: mark the row pending, make the folder, write the file,
// then leave the switch for Finish. Returning early skips Finish, so an early return after the
// mark must restore the row.
MirrorOutcome MirrorWork::CarrySource(MirrorStep& step)
{
    const std::string target = Absolute(step.output);
    // Also used when the mark itself failed; putting the old row back is then merely repeated.
    const auto failed = [&](const std::string& reason) {
        Restore(step.source);
        return MirrorOutcome{MirrorResult::Failed, step.source + ": " + reason};
    };
    switch (step.action) {
    case MirrorAction::Unchanged:
    case MirrorAction::Refresh:
        // A row that cannot be written is queued as a problem, and the source still counts as
        // unchanged.
        if (step.action == MirrorAction::Refresh)
            Record(step.record);
        return {MirrorResult::Unchanged, {}};
    case MirrorAction::Kept:
    case MirrorAction::Failed:
        return {MirrorResult::Settled, step.reason};
    case MirrorAction::Copy: {
        Fingerprint(step, false);
        if (!MarkPending(step))
            return failed("not copied");
        if (std::string error = makeFolder_(destination_, target); !error.empty())
            return failed(error);
        if (std::string error = CopyInto(step.source, target, step.replace); !error.empty())
            return failed(error);
        break;
    }
    case MirrorAction::Retag:
    case MirrorAction::Move: {
        // step.record still has the old name here, and step.output the new one. For a step taking
        // over another source's MP3, the old name is that MP3's.
        const std::string old = Absolute(step.record.output);
        const bool moving = old != target;
        if (!MarkPending(step))
            return failed("not changed");
        if (moving)
            if (std::string error = makeFolder_(destination_, target); !error.empty())
                return failed(error);
        if (step.action == MirrorAction::Move) {
            if (std::string error = MoveIfAbsent(old, target); !error.empty())
                return failed(error);
        } else {
            // The tags come from the source as it is now, not from what planning read.
            SourceTags tags = ReadSourceTags(step.source);
            // The gain measured when it was encoded stays: the audio is the same.
            if (choices_.trackGain)
                tags.replayGain = ReadSourceTags(old).replayGain;
            RewriteControl control;
            control.stopped = stopped_;
            // An empty last argument means the name stays; otherwise the rewritten file goes to
            // target.
            const RewriteOutcome outcome =
                RetagBeside(old, tags, choices_.tags, control, moving ? target : std::string());
            if (outcome.result == RewriteResult::Stopped) {
                // A stop is no failure, but the pending mark must still be taken back.
                Restore(step.source);
                return {MirrorResult::Stopped, {}};
            }
            if (outcome.result != RewriteResult::Rewritten)
                return failed(old + ": " + outcome.reason);
        }
        if (moving)
            RemoveEmptyFolders(destination_, old);
        break;
    }
    // Nothing is marked or written for an encode here; BeforeEncode and AfterEncode do that around
    // it.
    case MirrorAction::Encode:
    case MirrorAction::ReEncode:
        return {};
    }
    // When Unrecorded, the file is in place but its last written row still says pending.
    return {Finish(step) ? MirrorResult::Done : MirrorResult::Unrecorded, {}};
}

// Extras are keyed by their output, where sources are keyed by their source path. row.output must
// therefore be set by the plan, as the pending row is written before this method assigns it.
MirrorOutcome MirrorWork::CarryExtra(MirrorStep& step)
{
    const std::string target = Absolute(step.output);
    ExtraRecord& row = step.extraRecord;
    switch (step.action) {
    case MirrorAction::Copy:
        break;
    case MirrorAction::Refresh:
        if (!database_->PutExtra(row))
            DatabaseProblem(target);
        return {};
    case MirrorAction::Kept:
    case MirrorAction::Failed:
        return {MirrorResult::Settled, step.reason};
    default:
        return {};
    }
    // A copy, because row refers to the step's own record and is changed from here on.
    const ExtraRecord before = row;
    row.source = step.source;
    row.pending = true;
    if (!database_->PutExtra(row)) {
        DatabaseProblem(target);
        return {MirrorResult::Unrecorded, {}};
    }
    const FileStamp stamp = StampOf(step.source);
    const HashOutcome hash = FileHash(step.source);
    // Hashing doubles as the test that the source can be read: an empty hash ends the step before
    // a folder is made or a file written.
    std::string error = hash.hash.empty() ? "cannot read it: " + hash.error : std::string();
    if (error.empty())
        error = makeFolder_(destination_, target);
    if (error.empty())
        error = CopyInto(step.source, target, step.replace);
    if (!error.empty()) {
        // An extra known before this run gets its earlier row back; a new one loses the pending
        // row just written.
        if (!(step.known ? database_->PutExtra(before) : database_->RemoveExtra(row.output)))
            DatabaseProblem(target);
        return {MirrorResult::Failed, step.source + ": " + error};
    }
    const FileStamp written = StampOf(target);
    // The last value clears the pending flag, and the stamp and hash of the source are those taken
    // before the copy.
    row = {step.output, step.source, stamp, hash.hash, written, false};
    if (!database_->PutExtra(row)) {
        DatabaseProblem(target);
        return {MirrorResult::Unrecorded, {}};
    }
    return {MirrorResult::Done, {}};
}

// Settles a row whose source is gone. A missing output, a listing without prune, a file changed by
// hand and a removal are told apart in that order, and the row is dropped only when no file of its
// output remains.
MirrorOutcome MirrorWork::Prune(const MirrorOrphan& orphan, bool prune)
{
    const std::string& source = orphan.extra ? orphan.extraRecord.source : orphan.record.source;
    const std::string& output = orphan.extra ? orphan.extraRecord.output : orphan.record.output;
    const std::string path = Absolute(output);
    // Taken before the file is hashed and used again for the removal, so a file changed in between
    // no longer fits it.
    const FileStamp written = StampOf(path);
    const auto forget = [&] {
        const bool ok = orphan.extra ? database_->RemoveExtra(output) : database_->Remove(source);
        if (!ok)
            DatabaseProblem(source);
    };
    // A file the row says was being written under another name (a killed
    // run's) is the mirror's own, whatever its bytes: it goes with the row.
    const auto removeHalfMade = [&] {
        // An extra's pending flag speaks of the output itself, so it has no second file. A pending
        // name equal to the output is left to the main removal below.
        if (orphan.extra || orphan.record.pending.empty() || orphan.record.pending == output)
            return;
        const std::string half = Absolute(orphan.record.pending);
        if (PathTaken(half) && RemoveIfStamped(half, StampOf(half)).empty())
            RemoveEmptyFolders(destination_, half);
    };
    // The empty name is tested first because its path would be the destination folder itself,
    // which is there. A row without an output is dropped even when not pruning; one whose file is
    // missing waits for prune.
    if (output.empty() || !PathTaken(path)) {
        // Nothing of it is left (removed by hand, or never made): only its row goes.
        if (prune || output.empty()) {
            removeHalfMade();
            forget();
        }
        return {};
    }
    if (!prune)
        return {MirrorResult::Orphan, {}};
    removeHalfMade();
    const FileStamp& recorded = orphan.extra ? orphan.extraRecord.outputStamp : orphan.record.outputStamp;
    const std::string& hash = orphan.extra ? orphan.extraRecord.hash : orphan.record.outputHash;
    // Only the file under the pending name may have any bytes: a finished
    // MP3 beside it is removed only as the mirror wrote it.
    const bool pending = orphan.extra ? orphan.extraRecord.pending : orphan.record.pending == output;
    // The file is hashed only when its stamp still fits, so an edited file is usually kept without
    // being read. With output and pending both "a.mp3", neither test is made.
    if (!pending && (!(written == recorded) || FileHash(path).hash != hash))
        return {MirrorResult::Kept, "changed since the mirror wrote it; its source is gone"};
    // Returning here keeps the row, so the orphan comes up again in the next run.
    if (std::string kept = RemoveIfStamped(path, written); !kept.empty())
        return {MirrorResult::Kept, kept};
    RemoveEmptyFolders(destination_, path);
    forget();
    return {MirrorResult::Done, {}};
}

// The new hashes go into step.record only; the pending row keeps the old ones until Finish writes
// both hashes and output.
std::string MirrorWork::BeforeEncode(MirrorStep& step)
{
    Fingerprint(step, true);
    return MarkPending(step) ? std::string() : step.source + ": not encoded";
}

// False stands for two cases: the encode did not succeed, or the MP3 is whole but its row could
// not be written.
bool MirrorWork::AfterEncode(MirrorStep& step, bool encoded)
{
    if (encoded)
        return Finish(step);
    Restore(step.source);
    return false;
}

void MirrorWork::DatabaseProblem(const std::string& what)
{
    // Must be called without mutex_ held, since Problem locks it and it cannot be locked twice by
    // one thread.
    Problem("cannot record " + what + " in " + state_ + "/mirror.db: " + database_->Error());
}

void MirrorWork::Problem(const std::string& message)
{
    const std::lock_guard lock(mutex_);
    problems_.push_back(message);
}

void MirrorWork::Warn(const std::string& message)
{
    const std::lock_guard lock(mutex_);
    warnings_.push_back(message);
}

std::vector<std::string> MirrorWork::TakeProblems()
{
    const std::lock_guard lock(mutex_);
    // The list is taken and emptied under one lock, so a message added by a worker meanwhile is
    // neither lost nor given twice.
    return std::exchange(problems_, {});
}

std::vector<std::string> MirrorWork::TakeWarnings()
{
    const std::lock_guard lock(mutex_);
    return std::exchange(warnings_, {});
}
