// The 兼容 comparison against the flavors run one at a time:
//   bench_comparison FILE [ROUNDS] [PATTERN]
// Case "flavors 1 MB" on bench/corpus/corpus-1m.txt. Every engine is warmed first (helpers
// started, the text sent once). Then, rounds interleaved: each flavor's own run of PATTERN
// (default \w+, every match) through a warm runner of its own, and the whole comparison of
// every flavor at once. Prints key=value lines: each flavor's median, the slowest of them, the
// comparison's median and its ratio to the slowest single flavor (the flavors run in parallel,
// so on enough cores the whole takes about as long as the slowest one).

#include "engines/FlavorComparison.h"
#include "engines/FlavorWords.h"
#include "platform/FileIo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace nimra::engines;

namespace {
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_comparison FILE [ROUNDS] [PATTERN]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string pattern = argc > 3 ? argv[3] : "\\w+";
    auto read = nimra::file::readAll(argv[1]);
    if (!read) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const auto text = std::make_shared<const std::string>(std::move(*read));
    nimra::regex::SearchLimits limits;
    limits.deadlineMs = 60000;

    ComparisonRequest request;
    request.pattern = pattern;
    request.subject = text;
    request.global = true;
    FlavorComparison comparison(limits);
    comparison.compare(request); // every helper started and warm

    std::map<std::optional<Flavor>, std::unique_ptr<ExpressionRunner>> singles;
    std::map<std::optional<Flavor>, std::vector<double>> singleMs;
    for (const auto flavor : comparedFlavors()) {
        if (flavor && !flavorAvailable(*flavor))
            continue;
        singles[flavor] = std::make_unique<ExpressionRunner>(limits);
    }
    RunSettings settings;
    settings.global = true;
    settings.subjectVersion = 1; // the same text every round, as the comparison knows too
    std::vector<double> wholeMs;
    std::size_t differing = 0;
    for (int round = 0; round < rounds + 1; ++round) {
        for (auto& [flavor, runner] : singles) {
            settings.flavor = flavor;
            RunProblem problem;
            const auto started = Clock::now();
            const auto found = runner->search(pattern, text, settings, problem);
            if (round > 0) // the first round warms the single runners' helpers
                singleMs[flavor].push_back(msSince(started));
            if (!found)
                std::fprintf(stderr, "%s: %s\n", flavorWord(flavor).data(), problem.message.c_str());
        }
        const auto started = Clock::now();
        const auto rows = comparison.compare(request);
        if (round > 0)
            wholeMs.push_back(msSince(started));
        differing = std::count_if(rows.begin(), rows.end(), [](const FlavorOutcome& r) { return r.matches && !r.same; });
    }

    std::printf("case=flavors 1 MB\nfile=%s\npattern=%s\nbytes=%zu\nrounds=%d\n", argv[1], pattern.c_str(), text->size(),
                rounds);
    double slowest = 0, sum = 0;
    std::string slowestWord;
    for (const auto& [flavor, times] : singleMs) {
        const double ms = median(times);
        sum += ms;
        std::printf("single_%s_ms=%.1f\n", flavorWord(flavor).data(), ms);
        if (ms > slowest) {
            slowest = ms;
            slowestWord = flavorWord(flavor);
        }
    }
    const double whole = median(wholeMs);
    // On fewer cores than flavors the parallel runs share them: the sum of the single runs is
    // then the bound to compare with.
    std::printf("cores=%u\nsum_singles_ms=%.1f\nratio_to_sum=%.2f\n", std::thread::hardware_concurrency(), sum,
                sum > 0 ? whole / sum : 0.0);
    std::printf("slowest_single=%s\nslowest_single_ms=%.1f\ncomparison_ms=%.1f\nratio=%.2f\ndiffering_flavors=%zu\n",
                slowestWord.c_str(), slowest, whole, slowest > 0 ? whole / slowest : 0.0, differing);
    return 0;
}
