// What a mirror run will do with each source, extra and orphan, decided
// before anything is written: size and time say what to look at, the hashes
// what changed. Planning reads files but never writes one.
#pragma once

#include "MirrorChoices.h"
#include "MirrorDatabase.h"
#include "MirrorFiles.h"
#include "MirrorScan.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class MirrorAction {
    Encode,    // new, or its MP3 gone: encoded
    ReEncode,  // audio or settings changed
    Copy,      // an MP3 source (or an extra) copied as it is
    Retag,     // only tags changed: the MP3's tag rewritten (and moved when its name changed)
    Move,      // only its name changed
    Refresh,   // unchanged, its row's times brought up to date (a touch)
    Unchanged,
    Kept,      // not touched, with the reason: changed by hand, not the mirror's
    Failed,    // cannot be done, with the reason
};

struct MirrorStep {
    MirrorAction action = MirrorAction::Unchanged;
    std::string source;
    std::string output; // relative to the destination: where the file is to be
    std::string reason; // for Kept and Failed
    // The row as it stands, or a fresh one; carries the hashes read while planning.
    MirrorRecord record;
    bool known = false;    // record is the database's
    FileStamp stamp;       // of the source, before its hashes were read
    bool hashed = false;   // the record's hashes were read for stamp
    bool replace = false;  // the file at output is the mirror's own and may be replaced
    // The mirror's own files that go once the step is done (the old name of a
    // re-encoded file, a killed run's half-way copy), each with the stamp it
    // must still have; none checked for a file the row says was pending.
    std::vector<std::pair<std::string, std::optional<FileStamp>>> obsolete;
    std::string adopted; // the row of a source that is gone whose MP3 this step takes over
    bool extra = false;
    ExtraRecord extraRecord;
};

struct MirrorOrphan {
    bool extra = false;
    MirrorRecord record;
    ExtraRecord extraRecord;
};

struct MirrorPlan {
    std::vector<MirrorStep> steps;
    std::vector<MirrorOrphan> orphans;
    // Roots whose rows are never orphans this run: found empty (a drive not
    // mounted) while the database has rows below them.
    std::vector<std::string> unpruned;
};

struct MirrorSettings {
    std::string destination; // absolute
    std::string settings;    // the encoder settings as recorded
    std::string naming;      // how names are made, as recorded
};

// stopped is asked between sources and while a source's audio is read; a
// stop ends the plan where it is, without orphans.
MirrorPlan PlanMirror(const MirrorScan& scan, const std::vector<MirrorRecord>& records,
                      const std::vector<ExtraRecord>& extras, const MirrorChoices& choices,
                      const MirrorSettings& settings, const std::function<bool()>& stopped);
