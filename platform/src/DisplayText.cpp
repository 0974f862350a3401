/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <DisplayText.h>

#include <string.h>


namespace {

const uint32 kReplacement = 0xFFFD;


bool
IsContinuation(unsigned char byte)
{
	return (byte & 0xC0) == 0x80;
}


// Reads one character at text; returns the bytes it took (at least one).
size_t
ReadCharacter(const unsigned char* text, size_t left, uint32* codePoint)
{
	unsigned char lead = text[0];
	size_t length;
	uint32 bits;
	if (lead < 0x80) {
		*codePoint = lead;
		return 1;
	} else if ((lead & 0xE0) == 0xC0) {
		length = 2;
		bits = lead & 0x1F;
	} else if ((lead & 0xF0) == 0xE0) {
		length = 3;
		bits = lead & 0x0F;
	} else if ((lead & 0xF8) == 0xF0) {
		length = 4;
		bits = lead & 0x07;
	} else {
		*codePoint = kReplacement;
		return 1;
	}
	if (left < length) {
		*codePoint = kReplacement;
		return 1;
	}
	for (size_t i = 1; i < length; i++) {
		if (!IsContinuation(text[i])) {
			*codePoint = kReplacement;
			return 1;
		}
		bits = bits << 6 | (text[i] & 0x3F);
	}
	*codePoint = bits;
	return length;
}


// Format characters that reorder or hide the text around them: the bidi
// marks, embeddings, overrides and isolates, the deprecated format controls
// beside them, and the interlinear annotation marks. A display would apply
// them to whatever follows, so a song name could make the rest of a title
// read backwards or vanish; they have no picture of their own and are left
// out. Joiners stay: scripts and emoji sequences need them.
bool
Reorders(uint32 codePoint)
{
	return codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F
		|| (codePoint >= 0x202A && codePoint <= 0x202E)
		|| (codePoint >= 0x2066 && codePoint <= 0x206F)
		|| (codePoint >= 0xFFF9 && codePoint <= 0xFFFB);
}


bool
IsControl(uint32 codePoint)
{
	return codePoint < 0x20 || codePoint == 0x7F;
}


uint32
Visible(uint32 codePoint)
{
	if (codePoint < 0x20)
		return 0x2400 + codePoint;
	if (codePoint == 0x7F)
		return 0x2421;
	if ((codePoint >= 0x80 && codePoint < 0xA0) || (codePoint >= 0xD800 && codePoint < 0xE000)
		|| codePoint > 0x10FFFF) {
		return kReplacement;
	}
	return codePoint;
}


void
Encode(uint32 codePoint, char* out, size_t* length)
{
	if (codePoint < 0x80) {
		out[0] = static_cast<char>(codePoint);
		*length = 1;
	} else if (codePoint < 0x800) {
		out[0] = static_cast<char>(0xC0 | codePoint >> 6);
		out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
		*length = 2;
	} else if (codePoint < 0x10000) {
		out[0] = static_cast<char>(0xE0 | codePoint >> 12);
		out[1] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
		out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
		*length = 3;
	} else {
		out[0] = static_cast<char>(0xF0 | codePoint >> 18);
		out[1] = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
		out[2] = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
		out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
		*length = 4;
	}
}


void
Show(const char* text, size_t length, size_t maxBytes, bool pictures, std::string* shown)
{
	shown->clear();
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
	size_t at = 0;
	while (at < length) {
		uint32 codePoint;
		at += ReadCharacter(bytes + at, length - at, &codePoint);
		if (Reorders(codePoint) || (!pictures && IsControl(codePoint)))
			continue;
		char encoded[4];
		size_t encodedLength;
		Encode(Visible(codePoint), encoded, &encodedLength);
		if (shown->size() + encodedLength > maxBytes)
			break;
		shown->append(encoded, encodedLength);
	}
}

} // namespace


std::string
DisplayText(const char* text, size_t maxBytes)
{
	return DisplayText(text, text != nullptr ? strlen(text) : 0, maxBytes);
}


std::string
DisplayText(const char* text, size_t length, size_t maxBytes)
{
	std::string shown;
	DisplayText(text, length, maxBytes, &shown);
	return shown;
}


void
DisplayText(const char* text, size_t length, size_t maxBytes, std::string* shown)
{
	Show(text, length, maxBytes, true, shown);
}


std::string
PlainText(const std::string& text)
{
	std::string plain;
	Show(text.data(), text.size(), std::string::npos, false, &plain);
	return plain;
}
