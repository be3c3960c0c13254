#include "OutputPlan.h"

#include "FolderCase.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace {

void Clash(OutputPlan& plan, const std::string& source, std::string cause)
{
    plan.clash = source + ": " + cause;
    plan.clashCause = std::move(cause);
}

std::string Normalised(const std::string& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return fs::path(path).lexically_normal().string();
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : resolved).string();
}

using FileId = std::pair<dev_t, ino_t>;

// Hard links and bind mounts give one file several paths.
bool IdOf(const std::string& path, FileId& id)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    id = {status.st_dev, status.st_ino};
    return true;
}

// A name a batch has taken already: a source, or an output that will be written.
struct TakenName {
    std::string path; // normalised
    size_t job;
    bool source;
};

// Two normalised paths that differ only in case are one file when every
// folder where they part ignores case.
bool SeenAsOne(const std::string& a, const std::string& b, FolderCase& folders)
{
    const fs::path first(a), second(b);
    fs::path folder;
    auto other = second.begin();
    for (auto part = first.begin(); part != first.end(); ++part, ++other) {
        if (other == second.end())
            return false;
        if (*part != *other &&
            (CaseFolded(part->string()) != CaseFolded(other->string()) ||
             !folders.IgnoresCase(folder.string())))
            return false;
        folder /= *part;
    }
    return other == second.end();
}

// The job whose name in taken is path as its folders see it, or none.
const TakenName* SameAsSeen(const std::vector<TakenName>& taken, const std::string& path, bool sources,
                            FolderCase& folders)
{
    for (const TakenName& name : taken)
        if (name.source == sources && SeenAsOne(path, name.path, folders))
            return &name;
    return nullptr;
}

} // namespace

std::vector<OutputPlan> PlanOutputs(const std::vector<std::string>& sources,
                                    const std::vector<std::string>& outputs)
{
    const size_t count = std::min(sources.size(), outputs.size());
    std::vector<OutputPlan> plans(count);
    std::map<std::string, size_t> sourceAt; // normalised source -> its first job
    std::map<FileId, size_t> sourceIdAt;
    std::vector<std::string> source(count);
    // Case-folded path -> the names under it: only names that fold alike may be
    // one file, and only they send a folder to be probed.
    std::map<std::string, std::vector<TakenName>> byFolded;
    FolderCase folders;
    for (size_t i = 0; i < count; ++i) {
        source[i] = Normalised(sources[i]);
        const auto [first, isNew] = sourceAt.emplace(source[i], i);
        if (isNew)
            byFolded[CaseFolded(source[i])].push_back({source[i], i, true});
        FileId id{};
        bool sharedById = false;
        if (IdOf(sources[i], id)) {
            const auto [firstById, idIsNew] = sourceIdAt.emplace(id, i);
            sharedById = !idIsNew;
            if (sharedById)
                plans[firstById->second].sourceShared = true;
        }
        if (!isNew || sharedById) {
            plans[i].sourceShared = true;
            plans[first->second].sourceShared = true;
        }
    }

    std::map<std::string, size_t> outputAt; // normalised output -> the job that writes it
    for (size_t i = 0; i < count; ++i) {
        const std::string output = Normalised(outputs[i]);
        FileId id{};
        const bool exists = IdOf(outputs[i], id);
        size_t other = count;
        if (const auto s = sourceAt.find(output); s != sourceAt.end())
            other = s->second;
        else if (const auto t = exists ? sourceIdAt.find(id) : sourceIdAt.end(); t != sourceIdAt.end())
            other = t->second;
        std::vector<TakenName>& alike = byFolded[CaseFolded(output)];
        if (other == count)
            if (const TakenName* name = SameAsSeen(alike, output, true, folders))
                other = name->job;
        if (other < count) {
            Clash(plans[i], sources[i],
                  other == i ? "not encoded: its MP3 " + outputs[i] + " would overwrite its own source"
                             : "not encoded: its MP3 " + outputs[i] +
                                   " would overwrite the source " + sources[other]);
            continue;
        }
        const auto [writer, isNew] = outputAt.emplace(output, i);
        if (!isNew) {
            Clash(plans[i], sources[i],
                  "not encoded: its MP3 " + outputs[i] + " is also the MP3 of " +
                      sources[writer->second]);
            continue;
        }
        if (const TakenName* name = SameAsSeen(alike, output, false, folders)) {
            Clash(plans[i], sources[i],
                  "not encoded: its MP3 " + outputs[i] + " is also the MP3 of " +
                      sources[name->job] + ", " + outputs[name->job] +
                      ", where the folder does not tell upper from lower case");
            outputAt.erase(writer);
            continue;
        }
        alike.push_back({output, i, false});
    }
    return plans;
}
