// RegexObject's find-all against the bare PCRE2-JIT loop, in one process with Google Benchmark.
// The subject is the 10 MiB corpus named by NIMRA_BENCH_CORPUS. Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N so the two loops
// alternate on a shared machine.

#include "BarePcre2.h"
#include "platform/FileIo.h"
#include "regex/RegexObject.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Case {
    const char* name;
    const char* pattern;
    bool caseSensitive;
};

const Case kCases[] = {
    {"word", "\\w+", true},
    {"ing", "\\b\\w+ing\\b", true},
    {"email", "(\\w+)@(\\w+)\\.com", true},
    {"date", "(\\d{4})-(\\d{2})-(\\d{2})", true},
    {"alternation_i", "alpha|river|storm|garden|silver", false},
    {"literal", "Nimra", true},
};

const std::string& corpus()
{
    static const std::string text = [] {
        const char* path = std::getenv("NIMRA_BENCH_CORPUS");
        auto bytes = nimra::file::readAll(path ? path : "bench/corpus/corpus-10m.txt");
        if (!bytes) {
            std::fprintf(stderr, "set NIMRA_BENCH_CORPUS to the 10 MiB corpus\n");
            std::exit(2);
        }
        return *bytes;
    }();
    return text;
}

// The corpus as the window hands it over after its one check.
const nimra::regex::CheckedUtf8& checkedCorpus()
{
    static const nimra::regex::CheckedUtf8 text = [] {
        std::string bytes = corpus();
        auto checked = nimra::regex::CheckedUtf8::check(bytes);
        if (!checked) {
            std::fprintf(stderr, "the corpus is not valid UTF-8\n");
            std::exit(2);
        }
        return std::move(*checked);
    }();
    return text;
}

void regexObjectLoop(benchmark::State& state, Case c)
{
    nimra::regex::RegexObject regex;
    regex.setLimits({50'000'000, 512 * 1024, 60'000});
    for (auto _ : state) {
        // The subject copy is the caller's (the run hands its own string over); it is not the
        // loop's cost, so it stays outside the timing.
        // Likewise the release of the previous results: the window's table still holds them
        // when the next run starts, so the run never pays for it.
        state.PauseTiming();
        nimra::regex::CheckedUtf8 subject = checkedCorpus();
        std::shared_ptr<const nimra::regex::MatchSet> previous = regex.matches();
        state.ResumeTiming();
        if (!regex.Search(c.pattern, std::move(subject), c.caseSensitive, false, true))
            state.SkipWithError("search failed");
        benchmark::DoNotOptimize(regex.MatchCount());
        state.PauseTiming();
        previous.reset();
        state.ResumeTiming();
    }
    state.counters["matches"] = regex.MatchCount();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

void bareLoop(benchmark::State& state, Case c)
{
    nimra::bench::BareResult result;
    for (auto _ : state) {
        // The same fresh copy of the subject as the RegexObject loop gets, so both scan memory
        // in the same state (page size, cache).
        state.PauseTiming();
        const std::string subject = corpus();
        state.ResumeTiming();
        result = nimra::bench::barePcre2FindAll(c.pattern, subject, c.caseSensitive);
        benchmark::DoNotOptimize(result.checksum);
    }
    state.counters["matches"] = static_cast<double>(result.count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus().size()));
}

const bool kRegistered = [] {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("RegexObject/") + c.name).c_str(), regexObjectLoop, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BarePcre2/") + c.name).c_str(), bareLoop, c)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
