/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Turns one audio block into the player's main window title. This runs on the
 * audio thread for every block, so it allocates nothing and takes no lock
 * unless the title actually changes.
 */
#include "PennonscopePlugin.h"

#include <string.h>

#include <utility>

#include <Application.h>
#include <Window.h>

#include "BandLevels.h"
#include "DisplaySettings.h"
#include "GraphStyles.h"
#include "SpectrumBands.h"
#include "TuneRiderController.h"


// The cadence counter; one for every instance, never reset while loaded.
int32 this_round = 0;


namespace {

const uint32 kLevelScale = 125;
const char* const kPlayerName = "TuneRider";
const char* const kSeparator = " - ";


inline char*
AppendGlyph(char* out, const PaddedGlyph& glyph)
{
	memcpy(out, glyph.bytes, sizeof(glyph.bytes));
	return out + glyph.length;
}


// Padded copies write up to eight bytes at the last glyph's position.
static_assert((kBandCount - 1) * kMaxGlyphBytes + sizeof(PaddedGlyph::bytes) <= kBargraphBufferSize,
	"the bargraph buffer takes the padded copy of the last glyph");


template<size_t... Band>
inline char*
AppendBands(char* out, const BandLevels& levels, const PaddedGlyph* style, uint32 glyphCount,
	std::index_sequence<Band...>)
{
	((out = AppendGlyph(out, style[static_cast<uint32>(levels.level[Band]) * glyphCount
		/ kLevelScale])), ...);
	return out;
}


// Writes the bargraph of levels in style, of glyphCount glyphs, into out;
// returns its length.
inline size_t
BuildBargraph(char* out, const BandLevels& levels, int32 style, uint32 glyphCount)
{
	char* end = AppendBands(out, levels, padded_graphs.glyph[style], glyphCount,
		std::make_index_sequence<kBandCount>());
	*end = '\0';
	return end - out;
}


// Joins the enabled title parts in storage made beforehand, large enough for
// them all (PennonscopePlugin::_TitleSize); should it be short all the same,
// the title is cut where the storage ends.
class TitleComposer {
public:
	TitleComposer(char* storage, size_t size)
		:
		fStart(storage),
		fEnd(storage),
		fLimit(storage + (size > 0 ? size - 1 : 0))
	{
	}

	void
	Add(bool enabled, const char* text)
	{
		if (!enabled)
			return;
		if (fWritten)
			_Append(kSeparator);
		fWritten = true;
		if (text != nullptr)
			_Append(text);
	}

	// The title, or null when there is no storage at all.
	const char*
	Text()
	{
		if (fStart == nullptr)
			return nullptr;
		*fEnd = '\0';
		return fStart;
	}

private:
	void
	_Append(const char* text)
	{
		size_t length = strlen(text);
		size_t room = fLimit - fEnd;
		if (length > room)
			length = room;
		if (length == 0)
			return;
		memcpy(fEnd, text, length);
		fEnd += length;
	}

	char* fStart;
	char* fEnd;
	char* fLimit;
	bool fWritten = false;
};


} // namespace


int32
PennonscopePlugin::Render(const short* samples, long)
{
	int32 divisor = 3 * down_sample.load(std::memory_order_relaxed) + 1;
	this_round = (this_round + 1) % divisor;
	if (this_round != 0 && !force_refresh.load(std::memory_order_relaxed))
		return 0;
	return _WorkOnBlock(samples);
}


// Everything after the cadence test. Kept out of Render so that a skipped
// block, most blocks when downsampling, costs the test and nothing more: no
// registers saved, no frame set up. It ends most worked blocks itself, those
// that change nothing, and leaves the text and the title to _ShowBargraph.
__attribute__((noinline)) int32
PennonscopePlugin::_WorkOnBlock(const short* samples)
{
	if (!display_fft.load(std::memory_order_relaxed)) {
		shown_bands.style = kNoShownStyle;
		return _ShowBargraph(false);
	}

	const uint16* magnitudes = controller->SpectrumForBuffer(samples, kSpectrumMode);
	// Without magnitudes there is nothing to show; a pending refresh waits
	// for a block that has them.
	if (magnitudes == nullptr)
		return 0;
	int32 style = current_graph.load(std::memory_order_relaxed);
	int32 glyphCount = graph_len[style].load(std::memory_order_relaxed);
	BandLevels levels;
	ComputeBandLevels(magnitudes, &levels);
	// What the bargraph is drawn from tells an unchanged one before any text
	// is built.
	if (!force_refresh.load(std::memory_order_relaxed) && shown_bands.style == style
		&& shown_bands.glyphCount == glyphCount && SameBandLevels(levels, shown_bands.levels)) {
		return 0;
	}
	// Whether or not its text turns out to differ, the bargraph shown from
	// here on is the one drawn from these.
	shown_bands.style = style;
	shown_bands.glyphCount = glyphCount;
	shown_bands.levels = levels;
	return _ShowBargraph(true);
}


// Builds the bargraph of shown_bands (or an empty one when not drawn) and
// retitles the main window unless its text is the one shown.
__attribute__((noinline)) int32
PennonscopePlugin::_ShowBargraph(bool drawn)
{
	size_t length = 0;
	bargraph[0] = '\0';
	if (drawn) {
		length =
			BuildBargraph(bargraph, shown_bands.levels, shown_bands.style, shown_bands.glyphCount);
	}

	// bargraph holds no zero byte before its end, so comparing through its
	// terminator tells equal texts from a shown one that is longer or shorter.
	if (!force_refresh.load(std::memory_order_relaxed)
		&& memcmp(bargraph, shown_bargraph, length + 1) == 0) {
		return 0;
	}

	// Clearing the request before reading the title flags means a settings
	// change that lands from here on raises it again for the next block.
	force_refresh.exchange(false, std::memory_order_acquire);
	memcpy(shown_bargraph, bargraph, length + 1);

	TitleComposer composer(title, title_size);
	composer.Add(display_tunerider_before.load(std::memory_order_relaxed), kPlayerName);
	composer.Add(display_title_before.load(std::memory_order_relaxed), song_name);
	composer.Add(display_fft.load(std::memory_order_relaxed), bargraph);
	composer.Add(display_tunerider_after.load(std::memory_order_relaxed), kPlayerName);
	composer.Add(display_title_after.load(std::memory_order_relaxed), song_name);

	const char* text = composer.Text();
	BWindow* window = be_app != nullptr ? be_app->WindowAt(0) : nullptr;
	if (window == nullptr || text == nullptr)
		return 0;
	if (!window->Lock()) {
		// Retry on the next worked block rather than lose this title.
		force_refresh.store(true, std::memory_order_relaxed);
		return 0;
	}
	window->SetTitle(text);
	window->Unlock();
	return 0;
}


size_t
PennonscopePlugin::_TitleSize(const char* name)
{
	size_t nameLength = name != nullptr ? strlen(name) : 0;
	return 2 * strlen(kPlayerName) + 2 * nameLength + kBargraphBufferSize - 1
		+ 4 * strlen(kSeparator) + 1;
}
