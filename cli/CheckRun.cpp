/*
 * Holds existing MP3s against their sources on worker threads while the calling thread prints the
 * results in the items' order. Workers draw indexes from one shared counter and put each outcome
 * in its own slot; the caller takes slots 0, 1, 2 in turn and sleeps until the next one is filled.
 * A slow file therefore delays the lines after it but not the other checks. After a stop the
 * caller ends at the first slot that stays empty, and the summary counts only the outcomes taken
 * until then.
 */
#include "CheckRun.h"

#include "JsonReport.h"
#include "LineOutput.h"
#include "PrintableText.h"
#include "StopRequest.h"

#include "encoder/verify/Mp3Check.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

// Also the order of the summary: RunCheck uses a status's position here as its index into counts,
// so each status a check can return has to be listed.
constexpr CheckStatus Reported[] = {CheckStatus::Ok,     CheckStatus::Missing, CheckStatus::Damaged,
                                    CheckStatus::Length, CheckStatus::Tags,    CheckStatus::Failed};

CheckOutcome CheckItem(const BatchItem& item, const CliOptions& options)
{
    // An item whose plan already carries a clash fails with the plan's cause, before any MP3 is
    // looked at.
    if (!item.plan.clash.empty())
        return {CheckStatus::Failed, item.plan.clashCause};
    // On a worker thread: an error raised by a source that cannot be read is
    // that file's outcome, not the end of the whole check.
    try {
        return CheckMp3(item.source, item.output, item.config, options.tags,
                        options.replayGain != GainChoice::None);
    } catch (const std::exception& e) {
        return {CheckStatus::Failed, e.what()};
    }
}

std::string TextLine(const BatchItem& item, const CheckOutcome& outcome)
{
    std::string line = std::string(CheckStatusName(outcome.status)) + " " + Printable(item.source) + " -> " +
                       Printable(item.output);
    if (!outcome.reason.empty())
        line += ": " + Printable(outcome.reason);
    return line;
}

// The items' outcomes as workers find them, taken in order by the printer.
class Outcomes {
public:
    explicit Outcomes(size_t count) : outcomes_(count) {}

    void Put(size_t index, CheckOutcome outcome)
    {
        const std::lock_guard lock(mutex_);
        outcomes_[index] = std::move(outcome);
        ready_.notify_all();
    }
    // Null once no worker will put it (a stop ended them).
    std::optional<CheckOutcome> Take(size_t index)
    {
        std::unique_lock lock(mutex_);
        // The slot is tested under the lock before sleeping, so an outcome put earlier is not
        // missed. A filled slot counts even when workersDone_ is set, so files finished before a
        // stop are still printed.
        ready_.wait(lock, [&] { return outcomes_[index] || workersDone_; });
        return std::exchange(outcomes_[index], std::nullopt);
    }
    void WorkersDone()
    {
        const std::lock_guard lock(mutex_);
        workersDone_ = true;
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::optional<CheckOutcome>> outcomes_;
    bool workersDone_ = false;
};

} // namespace

bool RunCheck(const std::vector<BatchItem>& items, const CliOptions& options, unsigned jobs,
              const StopRequest& stop, RunOutput& output)
{
    Outcomes outcomes(items.size());
    std::atomic<size_t> next{0};
    std::vector<std::jthread> workers;
    // One thread per item at most: 8 jobs for 3 files start 3 threads. The inner max keeps the
    // upper bound at 1 for an empty list, as std::clamp needs bounds in order.
    const size_t threads = std::clamp<size_t>(jobs, 1, std::max<size_t>(items.size(), 1));
    std::atomic<size_t> running{threads};
    for (size_t t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            // The stop is tested before an index is drawn, so a drawn index still gets its outcome
            // and only undrawn ones stay empty.
            for (size_t index; !stop.Requested() && (index = next++) < items.size();)
                outcomes.Put(index, CheckItem(items[index], options));
            // Only the last worker to leave may say so; said earlier, Take would give up on slots
            // that other workers are still filling.
            if (--running == 0)
                outcomes.WorkersDone();
        });
    std::vector<size_t> counts(std::size(Reported), 0);
    // An empty list is not ok: nothing was checked.
    bool allOk = !items.empty();
    for (size_t index = 0; index < items.size(); ++index) {
        const std::optional<CheckOutcome> outcome = outcomes.Take(index);
        if (!outcome) {
            allOk = false;
            break; // stopped
        }
        const auto at = size_t(std::find(std::begin(Reported), std::end(Reported), outcome->status) -
                               std::begin(Reported));
        ++counts[at];
        allOk = allOk && outcome->status == CheckStatus::Ok;
        if (options.json) {
            output.Out(JsonCheckLine({items[index].source, items[index].output,
                                      CheckStatusName(outcome->status), outcome->reason}));
        } else if (outcome->status == CheckStatus::Failed) {
            // Goes to standard error even with -q, which silences only the lines of MP3s that are
            // ok.
            output.Err("zota-cli: " + Printable(items[index].source) + ": " + Printable(outcome->reason));
        } else if (!options.quiet || outcome->status != CheckStatus::Ok) {
            output.Out(TextLine(items[index], *outcome));
        }
    }
    workers.clear();
    std::vector<std::pair<std::string, size_t>> named;
    std::string text;
    for (size_t i = 0; i < counts.size(); ++i) {
        named.emplace_back(CheckStatusName(Reported[i]), counts[i]);
        // A count of 0 is shown for every status but Failed, which appears only when a file
        // failed.
        if (Reported[i] != CheckStatus::Failed || counts[i])
            text += (text.empty() ? "" : ", ") + std::to_string(counts[i]) + " " + CheckStatusName(Reported[i]);
    }
    if (options.json)
        output.Out(JsonCheckSummaryLine(named));
    else if (!allOk)
        output.Err("checked " + std::to_string(items.size()) + ": " + text);
    else if (!options.quiet)
        output.Out("checked " + std::to_string(items.size()) + ": " + text);
    return allOk;
}
