/*
 * Compares the scanned sources with the recorded rows and the files on disk, and works out the
 * steps that bring the destination in line. It reads and hashes files but changes none. Sources
 * are planned first, then the extras that go beside their MP3s, and orphans last, because each
 * stage reads sets the earlier ones filled: the sources seen, the outputs given out, the rows
 * adopted. A stop noticed between sources returns the steps so far, without extras or orphans.
 */
#include "MirrorPlan.h"

#include "encoder/mirror/ContentHash.h"
#include "encoder/run/EncodeFile.h"
#include "encoder/tags/SourceTags.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

std::string BaseName(const std::string& path)
{
    return fs::path(path).filename().string();
}

// Gone for certain: a path that cannot be examined for another reason
// (a folder without permission, a share that hangs) may still hold it.
bool Gone(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// Good for one Plan() call, which moves plan_ away. It holds references and pointers to what the
// constructor is given, so all of that must outlive it, and stopped must hold a function, as it is
// called unasked.
class Planner {
public:
    Planner(const MirrorScan& scan, const std::vector<MirrorRecord>& records,
            const std::vector<ExtraRecord>& extras, const MirrorChoices& options,
            const MirrorSettings& settings, const std::function<bool()>& stopped)
        : scan_(scan), options_(options), settings_(settings), stopped_(stopped)
    {
        for (const MirrorRecord& record : records) {
            bySource_.emplace(record.source, &record);
            // A row is entered under both its output and its pending name, so a file left by an
            // interrupted write is traced to it too. emplace keeps the first row where two claim
            // one name.
            if (!record.output.empty())
                owners_.emplace(record.output, &record);
            if (!record.pending.empty())
                owners_.emplace(record.pending, &record);
        }
        for (const ExtraRecord& extra : extras)
            extras_.emplace(extra.output, &extra);
    }

    MirrorPlan Plan()
    {
        std::map<std::string, std::set<std::string>> folders; // source folder -> output folders
        plan_.steps.reserve(scan_.sources.size() + scan_.extras.size());
        for (const MirrorSource& source : scan_.sources) {
            if (stopped_())
                return std::move(plan_);
            // A skipped MP3 gets no step and does not enter seen_. While the source exists, Gone()
            // keeps its row from becoming an orphan, so an MP3 made from it earlier stays.
            if (source.mp3 && options_.lossy == LossyChoice::Skip)
                continue;
            seen_.insert(source.path);
            PlanSource(source);
            // This relies on PlanSource adding exactly one step on every way out, failures
            // included.
            const MirrorStep& step = plan_.steps.back();
            // If the sources of /music/a went to "A" and "B", its cover is copied into both. A
            // failed source draws no extras.
            if (step.action != MirrorAction::Failed && !step.output.empty())
                folders[fs::path(source.path).parent_path().string()].insert(
                    fs::path(step.output).parent_path().string());
        }
        // A folder none of whose sources got an MP3 has an empty set here, so its extras are not
        // planned.
        for (const MirrorExtra& extra : scan_.extras)
            for (const std::string& folder : folders[extra.folder])
                PlanExtra(extra, folder.empty() ? BaseName(extra.path) : folder + "/" + BaseName(extra.path));
        FindOrphans();
        return std::move(plan_);
    }

private:
    std::string Absolute(const std::string& relative) const
    {
        return settings_.destination + "/" + relative;
    }

    // Gives the path relative to the destination. With a template, the recorded name is reused
    // only while no write is pending and both the naming and the source's stamp are as recorded;
    // otherwise the tags must be read. Without one, the name comes from the source's file name,
    // below its relative folder unless flat.
    std::string OutputOf(const MirrorSource& source, const MirrorRecord* record, const FileStamp& stamp)
    {
        if (options_.name) {
            // The name from the tags is known while the source and the template are as recorded.
            if (record && record->pending.empty() && !record->output.empty() &&
                record->naming == settings_.naming && record->stamp == stamp)
                return record->output;
            return options_.name->PathFor(ReadSourceTags(source.path), options_.nameCharacters, source.path);
        }
        const std::string name = ResultPathFor(BaseName(source.path));
        if (options_.flat || source.relativeFolder.empty())
            return name;
        return (fs::path(source.relativeFolder) / name).lexically_normal().string();
    }

    // The file at output: free, the mirror's own (of this row or of a row
    // whose source is gone), or someone else's.
    enum class Holder { Free, ThisRow, Adoptable, Other };
    // Adoptable needs three things: the owner's source is not among those seen so far, it is gone
    // for certain, and the file still has the stamp the owner recorded. Sources later in the scan
    // are not in seen_ yet, so the test for being gone is what protects their files. adopted is
    // set only in that case.
    Holder HolderOf(const std::string& output, const MirrorRecord* record, std::string& adopted) const
    {
        if (record && (record->output == output || record->pending == output))
            return PathTaken(Absolute(output)) ? Holder::ThisRow : Holder::Free;
        if (!PathTaken(Absolute(output)))
            return Holder::Free;
        const auto owner = owners_.find(output);
        if (owner == owners_.end())
            return Holder::Other;
        if (!seen_.count(owner->second->source) && Gone(owner->second->source) &&
            owner->second->outputStamp == StampOf(Absolute(output))) {
            adopted = owner->second->source;
            return Holder::Adoptable;
        }
        return Holder::Other;
    }

    // Decides the one step for a source. step.record starts as a copy of the old row and is turned
    // into the row that should hold afterwards, while record stays as the old state to compare
    // with. The tests run from cheap to dear: stamps first, and contents are hashed only where a
    // stamp differs.
    void PlanSource(const MirrorSource& source)
    {
        MirrorStep step;
        step.source = source.path;
        step.stamp = StampOf(source.path);
        const bool copy = source.mp3 && options_.lossy == LossyChoice::Copy;
        const std::string kind = copy ? "copied" : "encoded";
        const auto found = bySource_.find(source.path);
        const MirrorRecord* record = found == bySource_.end() ? nullptr : found->second;
        if (record) {
            step.record = *record;
            step.known = true;
        } else {
            step.record.source = source.path;
        }
        step.record.kind = kind;
        // A copy has no encoder settings; left empty, they cannot make it look out of date when
        // the settings change.
        step.record.settings = copy ? std::string() : settings_.settings;
        step.record.naming = settings_.naming;
        const auto done = [&](MirrorAction action, std::string reason = {}) {
            step.action = action;
            step.reason = std::move(reason);
            // Marks the gone source's row as taken over, so FindOrphans leaves it alone. A failed
            // or kept step takes nothing over, so that row can still become an orphan.
            if (!step.adopted.empty() && action != MirrorAction::Failed && action != MirrorAction::Kept)
                adopted_.insert(step.adopted);
            // Nothing to write for it: a library's worth of rows is not held twice.
            if (action == MirrorAction::Unchanged)
                step.record = {};
            // step is moved away here, so callers must return right after done().
            plan_.steps.push_back(std::move(step));
        };
        if (!step.stamp.Exists())
            return done(MirrorAction::Failed, source.path + ": gone or no longer a regular file");
        step.output = OutputOf(source, record, step.stamp);
        // The first source to ask gets the name. With flat, a/01.flac and b/01.flac ask for the
        // same one, and the second fails instead of overwriting the first.
        if (!given_.insert(step.output).second)
            return done(MirrorAction::Failed,
                        source.path + ": another source has the same MP3 " + Absolute(step.output));
        // A copy has the same action either way; only encodes tell a first making from a repeated
        // one.
        const MirrorAction fresh = copy ? MirrorAction::Copy : MirrorAction::Encode;
        const MirrorAction again = copy ? MirrorAction::Copy : MirrorAction::ReEncode;

        // Where the new file goes must be free, the row's own, or left by a source that is gone.
        const auto claim = [&]() {
            // replace is set only when a file is there and it belongs to this row or to an adopted
            // one. When the name is someone else's, the failed step has already been added below,
            // so a caller that gets false must only return.
            switch (HolderOf(step.output, record, step.adopted)) {
            case Holder::Free: return true;
            case Holder::ThisRow:
            case Holder::Adoptable: step.replace = true; return true;
            case Holder::Other: break;
            }
            done(MirrorAction::Failed, Absolute(step.output) +
                                           " is there and the mirror did not make it; it is left alone");
            return false;
        };
        if (!record)
            return claim() ? done(fresh) : void();
        // With output "A/1.mp3", pending "B/1.mp3" and the new name "B/1.mp3", only "A/1.mp3"
        // becomes obsolete. No stamp goes with it, as the interrupted run may have left any bytes
        // there.
        if (!record->pending.empty()) {
            // A killed run was writing this file: the names it used are its own.
            for (const std::string& own : {record->output, record->pending})
                if (!own.empty() && own != step.output)
                    step.obsolete.push_back({own, std::nullopt});
            return claim() ? done(record->output.empty() ? fresh : again) : void();
        }
        const FileStamp written = StampOf(Absolute(record->output));
        if (record->output.empty() || !written.Exists())
            return claim() ? done(fresh) : void(); // its MP3 was removed: made again
        if (!(written == record->outputStamp)) {
            // A different stamp alone does not prove an edit, so the bytes decide. If they differ
            // or cannot be read, the file is kept as somebody's change.
            const HashOutcome now = FileHash(Absolute(record->output));
            if (now.hash != record->outputHash)
                return done(MirrorAction::Kept, Absolute(record->output) +
                                                    " changed since the mirror wrote it; remove it to have it made again");
            step.record.outputStamp = written; // the same bytes with new times
        }
        // The stamp just seen goes along, so that a removal can be tied to this very file.
        if (step.output != record->output)
            step.obsolete.push_back({record->output, written});

        const bool kindChanged = record->kind != kind;
        const bool settingsChanged = !copy && record->settings != settings_.settings && !options_.keepSettings;
        // For an MP3 that stays, the row goes on naming the settings it was made with, so a later
        // run without keepSettings still sees the difference.
        if (options_.keepSettings)
            step.record.settings = record->settings;
        bool audioChanged = false, tagsChanged = false;
        const bool touched = !(step.stamp == record->stamp);
        // After a change of kind the hashes cannot be compared: a copied row's audioHash covers
        // the file's bytes, an encoded row's the decoded samples. The file is made again in that
        // case anyway.
        if (touched && !kindChanged) {
            if (copy) {
                const HashOutcome hash = FileHash(source.path);
                if (hash.hash.empty())
                    return done(MirrorAction::Failed, source.path + ": cannot be read: " + hash.error);
                // For a copy any changed byte counts, so a tag edit also leads to a new copy.
                audioChanged = hash.hash != record->audioHash;
                step.record.audioHash = hash.hash;
                step.hashed = true;
            } else {
                // This decodes the whole source, and a stop in the middle comes back as an error
                // and makes a failed step. Audio and tags are hashed apart so that a mere tag edit
                // ends in a Retag, not in a new encode.
                const HashOutcome audio = AudioHash(source.path, stopped_);
                if (audio.hash.empty())
                    return done(MirrorAction::Failed, source.path + ": cannot be read: " + audio.error);
                step.record.audioHash = audio.hash;
                step.record.tagsHash = TagsHash(ReadSourceTags(source.path), options_.tags);
                step.hashed = true;
                audioChanged = audio.hash != record->audioHash;
                tagsChanged = step.record.tagsHash != record->tagsHash;
            }
        }
        if (kindChanged || settingsChanged || audioChanged) {
            // Under the same name no claim is needed, since the checks above have shown the file
            // there to be the row's own. A new name must be claimed, and the old file then stays
            // in obsolete.
            if (step.output == record->output) {
                step.replace = true;
                return done(again);
            }
            return claim() ? done(again) : void();
        }
        if (tagsChanged || step.output != record->output) {
            // Only a new name needs claiming. A Retag may carry a new name as well, so it covers
            // both changes in one step.
            if (step.output != record->output && !claim())
                return;
            step.obsolete.clear(); // the rewrite or the move takes the old name away itself
            return done(tagsChanged ? MirrorAction::Retag : MirrorAction::Move);
        }
        // If a source was merely touched and its hashes still agree, only the row is brought up to
        // date; the next run then finds equal stamps and need not hash again.
        const bool rowStale = touched || !(written == record->outputStamp) || record->naming != settings_.naming;
        done(rowStale ? MirrorAction::Refresh : MirrorAction::Unchanged);
    }

    // Like PlanSource for a copied file, except that it may add no step at all and that a
    // stranger's file at output makes it Kept, not Failed.
    void PlanExtra(const MirrorExtra& extra, const std::string& output)
    {
        MirrorStep step;
        step.extra = true;
        step.source = extra.path;
        step.output = output;
        step.stamp = StampOf(extra.path);
        // Noted before any return, so the row of an extra that is kept, fails or has just vanished
        // is not taken for an orphan in this run.
        plannedExtras_.insert(output);
        const auto done = [&](MirrorAction action, std::string reason = {}) {
            step.action = action;
            step.reason = std::move(reason);
            plan_.steps.push_back(std::move(step));
        };
        // Extras share given_ with the MP3s and the first to ask wins: when two source folders map
        // to one output folder, the second cover.jpg is dropped without a step.
        if (!step.stamp.Exists() || given_.count(output))
            return;
        given_.insert(output);
        const auto found = extras_.find(output);
        ExtraRecord& record = step.extraRecord;
        if (found != extras_.end()) {
            record = *found->second;
            step.known = true;
        }
        record.output = output;
        const FileStamp written = StampOf(Absolute(output));
        if (!step.known) {
            if (PathTaken(Absolute(output)))
                return done(MirrorAction::Kept, Absolute(output) + " is there and the mirror did not make it");
            return done(MirrorAction::Copy);
        }
        if (record.pending || !written.Exists()) {
            // After an interrupted copy, whatever is there may be overwritten. If the finished
            // copy was merely removed, the name must still be free when the new one takes it.
            step.replace = record.pending;
            return done(MirrorAction::Copy);
        }
        if (!(written == record.outputStamp)) {
            if (FileHash(Absolute(output)).hash != record.hash)
                return done(MirrorAction::Kept, Absolute(output) + " changed since the mirror wrote it");
            record.outputStamp = written;
        }
        // The comparison uses the old row because record.outputStamp may just have been set to
        // written, which would make the two equal and lose the Refresh.
        if (record.source == extra.path && step.stamp == record.stamp)
            return done(written == found->second->outputStamp
                            ? MirrorAction::Unchanged
                            : MirrorAction::Refresh);
        const HashOutcome hash = FileHash(extra.path);
        if (hash.hash.empty())
            return done(MirrorAction::Failed, extra.path + ": cannot be read: " + hash.error);
        // The checks above have shown the file at output to be the mirror's own copy, so it may be
        // overwritten.
        step.replace = true;
        // The same bytes from a touched source, or from another source path, need only a new row,
        // not a new copy.
        if (hash.hash != record.hash)
            return done(MirrorAction::Copy);
        record.source = extra.path;
        record.stamp = step.stamp;
        done(MirrorAction::Refresh);
    }

    // A row is an orphan only when its source is gone for certain and lay
    // below a folder of this run that was found with files in it.
    bool RootAllowsPruning(const std::string& source)
    {
        // roots and filesBelow run in parallel, and the first root that holds source decides. A
        // source below none of them belongs to folders this run did not look at, so its row stays.
        for (size_t i = 0; i < scan_.roots.size(); ++i)
            if (IsBelow(source, scan_.roots[i])) {
                // A root without any files may be a disk that is not mounted, so nothing below it
                // is pruned, and it is listed once in unpruned.
                if (scan_.filesBelow[i] > 0)
                    return true;
                if (std::find(plan_.unpruned.begin(), plan_.unpruned.end(), scan_.roots[i]) ==
                    plan_.unpruned.end())
                    plan_.unpruned.push_back(scan_.roots[i]);
                return false;
            }
        return false;
    }

    void FindOrphans()
    {
        for (const auto& [source, record] : bySource_) {
            // RootAllowsPruning comes before Gone because it also fills unpruned; the other way
            // round, roots whose missing files cannot be told for certain would not be listed.
            if (seen_.count(source) || !RootAllowsPruning(record->source) || !Gone(record->source) ||
                Adopted(record->source))
                continue;
            MirrorOrphan orphan{false, *record, {}};
            // A name this run gives another source is not the orphan's to remove: only its row goes.
            if (given_.count(record->output))
                orphan.record.output.clear();
            plan_.orphans.push_back(std::move(orphan));
        }
        // Extras are not tested for being gone: one whose source still exists is an orphan too
        // when this run did not plan it at that output.
        for (const auto& [output, record] : extras_)
            // Its source gone, or no longer beside an MP3 of this run.
            if (!plannedExtras_.count(record->output) && RootAllowsPruning(record->source))
                plan_.orphans.push_back({true, {}, *record});
    }

    bool Adopted(const std::string& source) const { return adopted_.count(source) != 0; }

    const MirrorScan& scan_;
    const MirrorChoices& options_;
    const MirrorSettings& settings_;
    const std::function<bool()>& stopped_;
    // Keys point into the rows and the scan, which outlive the planner.
    std::unordered_map<std::string_view, const MirrorRecord*> bySource_;
    std::unordered_map<std::string_view, const MirrorRecord*> owners_; // by output and pending
    std::unordered_map<std::string_view, const ExtraRecord*> extras_;
    std::unordered_set<std::string_view> seen_; // sources of this run
    // Holds its own strings, since the step.output they come from is moved into the plan.
    std::unordered_set<std::string> given_;     // outputs given out so far
    std::set<std::string> plannedExtras_;
    std::unordered_set<std::string> adopted_; // rows of gone sources whose MP3 a step takes over
    MirrorPlan plan_;
};

} // namespace

// Builds a planner for each call, so nothing carries over from one plan to the next.
MirrorPlan PlanMirror(const MirrorScan& scan, const std::vector<MirrorRecord>& records,
                      const std::vector<ExtraRecord>& extras, const MirrorChoices& choices,
                      const MirrorSettings& settings, const std::function<bool()>& stopped)
{
    return Planner(scan, records, extras, choices, settings, stopped).Plan();
}
