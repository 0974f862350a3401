/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The renderer's three paths, each timed beside the floor of its work in the
 * same binary with the same flags. The add-on is reached through its
 * operations record, and each floor through a function pointer the compiler
 * cannot see through, so both sides pay one indirect call as the player does.
 *
 * Every benchmark also reports, per call: allocations ("allocs"), spectra
 * asked of the controller ("spectra") and window retitles ("titles"), which
 * show that it timed the path its name says.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "AllocationCounter.h"
#include "BenchPlayer.h"


namespace {

// The largest cadence the settings take: with it, no block in a run reaches
// the end of the cycle, so every block is a skipped one.
const int32 kSkipEverything = 715827882;
const int32 kMagnitudesSummed = 250;


int32 sFloorRound = 0;
std::atomic<int32> sFloorDivisor(3 * kSkipEverything + 1);


// The least a skipped block can cost: advance a counter modulo a divisor read
// from an atomic.
status_t
SkipFloor(void*, short*, int32, filter_info*)
{
	sFloorRound = (sFloorRound + 1) % sFloorDivisor.load(std::memory_order_relaxed);
	return 0;
}


// The least a worked block can cost: read the magnitudes once and sum them.
uint32
SumFloor(const uint16* magnitudes)
{
	uint32 sum = 0;
	for (int32 i = 0; i < kMagnitudesSummed; i++)
		sum += magnitudes[i];
	return sum;
}


// Interference on a shared machine only ever adds time, so the fastest
// repetition is the best estimate of what the code itself costs.
double
Fastest(const std::vector<double>& times)
{
	return *std::min_element(times.begin(), times.end());
}


BenchSettings
ShownSettings()
{
	BenchSettings settings;
	settings.tuneRiderBefore = true;
	settings.titleBefore = true;
	settings.fft = true;
	return settings;
}


// Per-call counters over the timed loop; the allocation count covers every
// operator new in the process, the add-on's included.
class PathCounters {
public:
	PathCounters(BenchPlayer* player)
		:
		fPlayer(player),
		fAllocations(AllocationCount()),
		fSpectra(player != nullptr ? player->Controller().spectrumCalls : 0),
		fTitles(player != nullptr ? player->Window().titleChanges : 0)
	{
	}

	void
	Report(benchmark::State& state)
	{
		// Every benchmark carries the same counters, the floors zeros, as the
		// CSV reporter takes the columns from whichever runs first.
		double calls = state.iterations();
		state.counters["allocs"] = (AllocationCount() - fAllocations) / calls;
		state.counters["spectra"] = fPlayer != nullptr
			? (fPlayer->Controller().spectrumCalls - fSpectra) / calls : 0;
		state.counters["titles"] = fPlayer != nullptr
			? (fPlayer->Window().titleChanges - fTitles) / calls : 0;
	}

private:
	BenchPlayer* fPlayer;
	long fAllocations;
	long fSpectra;
	long fTitles;
};


void
BM_SkipFloor(benchmark::State& state)
{
	filter_func filter = SkipFloor;
	benchmark::DoNotOptimize(filter);
	short samples[2048] = {};
	filter_info info{44100, 2, 1024};

	PathCounters counters(nullptr);
	for (auto _ : state) {
		benchmark::DoNotOptimize(filter(nullptr, samples, 2048, &info));
		benchmark::ClobberMemory();
	}
	counters.Report(state);
}
BENCHMARK(BM_SkipFloor)->ComputeStatistics("min", Fastest);


void
BM_RenderSkipped(benchmark::State& state)
{
	BenchSettings settings = ShownSettings();
	settings.downSample = kSkipEverything;
	BenchPlayer player(settings);
	player.FileChange("Sunday Morning Drive");
	// The song change asks for a refresh, which works the next block.
	player.Filter();

	PathCounters counters(&player);
	for (auto _ : state) {
		benchmark::DoNotOptimize(player.Filter());
		benchmark::ClobberMemory();
	}
	counters.Report(state);
}
BENCHMARK(BM_RenderSkipped)->ComputeStatistics("min", Fastest);


void
BM_SumFloor(benchmark::State& state)
{
	uint32 (*sum)(const uint16*) = SumFloor;
	benchmark::DoNotOptimize(sum);
	MemorySettings settings;
	PlayerController answers(settings);
	BenchController controller(answers);
	const uint16* magnitudes = controller.Spectrum(0);

	PathCounters counters(nullptr);
	for (auto _ : state) {
		// Tells the compiler the magnitudes may have changed since the last
		// call, as they do from block to block.
		benchmark::DoNotOptimize(magnitudes);
		benchmark::DoNotOptimize(sum(magnitudes));
		benchmark::ClobberMemory();
	}
	counters.Report(state);
}
BENCHMARK(BM_SumFloor)->ComputeStatistics("min", Fastest);


void
BM_RenderUnchanged(benchmark::State& state)
{
	BenchPlayer player(ShownSettings());
	player.FileChange("Sunday Morning Drive");
	player.Filter();

	PathCounters counters(&player);
	for (auto _ : state) {
		benchmark::DoNotOptimize(player.Filter());
		benchmark::ClobberMemory();
	}
	counters.Report(state);
}
BENCHMARK(BM_RenderUnchanged)->ComputeStatistics("min", Fastest);


void
BM_RenderChanging(benchmark::State& state)
{
	BenchPlayer player(ShownSettings());
	player.Controller().SetAlternating(true);
	player.FileChange("Sunday Morning Drive");
	player.Filter();

	PathCounters counters(&player);
	for (auto _ : state) {
		benchmark::DoNotOptimize(player.Filter());
		benchmark::ClobberMemory();
	}
	counters.Report(state);
}
BENCHMARK(BM_RenderChanging)->ComputeStatistics("min", Fastest);

} // namespace


BENCHMARK_MAIN();
