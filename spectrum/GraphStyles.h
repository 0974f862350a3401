/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#ifndef GRAPH_STYLES_H
#define GRAPH_STYLES_H

#include <SupportDefs.h>

#include <atomic>


static const int32 kMaxGraphStyles = 20;
static const int32 kGraphSlots = 30;
static const int32 kMaxGlyphBytes = 6;
static const int32 kGraphTableRows = 19;


// One style: its glyphs from the lowest level to the highest in the leading
// slots, then null slots. A glyph is 0 to 6 bytes, copied byte for byte: the
// three-byte E0 forms are kept as they are, never shortened.
struct GraphStyle {
	const char* glyph[kGraphSlots];
};

// The styles, a style's number being its row, ended by an all-null row.
extern const GraphStyle graphs[kGraphTableRows];

// The census results. Written only by CountGraphStyles(), on the thread that
// lists the add-on; read without a lock elsewhere. Counting happens in place,
// so a reader during a census sees a count at or below the final one, and every
// glyph a count it sees covers is there.
extern std::atomic<int32> graph_count;
extern std::atomic<int32> graph_len[kMaxGraphStyles];

// Counts the styles of table into count (at most 20) and each counted style's
// glyphs into lengths; entries past the count are left alone. Reads a row only
// while the one before it was a style and fewer than 20 have been counted.
void CountGraphStyles(const GraphStyle* table, std::atomic<int32>& count,
	std::atomic<int32>* lengths);

// The census over graphs, into graph_count and graph_len.
void CountGraphStyles();


// A glyph padded to eight bytes with its length, so the renderer copies a
// fixed-size word and advances by the length instead of scanning strings.
struct PaddedGlyph {
	char bytes[8];
	uint8 length;
};

struct PaddedGraphs {
	PaddedGlyph glyph[kGraphTableRows][kGraphSlots];
};

// graphs, padded; built from it at compile time.
extern const PaddedGraphs padded_graphs;

#endif // GRAPH_STYLES_H
