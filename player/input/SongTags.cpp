/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "input/SongTags.h"

#include <math.h>
#include <stdlib.h>
#include <strings.h>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>


namespace {

// TagLib's notes on what it meets stay out of the player's standard error.
class Quiet : public TagLib::DebugListener {
public:
	void printMessage(const TagLib::String&) override {}
};


std::string
Text(const TagLib::String& text)
{
	// The true asks TagLib for UTF-8, so every string that goes through here into SongTags has one
	// encoding, whatever the file stored.
	return text.to8Bit(true);
}


// Serves FLAC, Vorbis and Opus alike, since TagLib hands out the pictures of all three as
// FLAC::Picture. An empty list leaves tags untouched.
void
TakeXiphPictures(const TagLib::List<TagLib::FLAC::Picture*>& pictures, SongTags* tags)
{
	const TagLib::FLAC::Picture* const* chosen = nullptr;
	for (const TagLib::FLAC::Picture* const& picture : pictures) {
		if (chosen == nullptr || picture->type() == TagLib::FLAC::Picture::FrontCover)
			chosen = &picture;
		if (picture->type() == TagLib::FLAC::Picture::FrontCover)
			break;
	}
	if (chosen == nullptr)
		return;
	TagLib::ByteVector data = (*chosen)->data();
	tags->picture.assign(data.data(), data.size());
	tags->pictureType = Text((*chosen)->mimeType());
}


// The first frame marked as front cover wins and ends the search; without one, the first picture
// frame of any type is kept. With frames of type other, front, front, the second is taken. A null
// tag or one without pictures changes nothing.
void
TakeId3Pictures(TagLib::ID3v2::Tag* tag, SongTags* tags)
{
	if (tag == nullptr)
		return;
	const TagLib::ID3v2::AttachedPictureFrame* chosen = nullptr;
	for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
		auto picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
		// The frame ID alone does not prove the class: a frame TagLib could not parse as a picture
		// fails the cast and is passed over.
		if (picture == nullptr)
			continue;
		bool front = picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover;
		if (chosen == nullptr || front)
			chosen = picture;
		if (front)
			break;
	}
	if (chosen == nullptr)
		return;
	TagLib::ByteVector data = chosen->picture();
	tags->picture.assign(data.data(), data.size());
	tags->pictureType = Text(chosen->mimeType());
}


void
TakeApePictures(TagLib::APE::Tag* tag, SongTags* tags)
{
	if (tag == nullptr)
		return;
	// A file name, a zero byte, then the picture.
	const TagLib::APE::ItemListMap& items = tag->itemListMap();
	// TagLib keys its APE items in upper case, so these must be too. The order is the preference:
	// the second key counts only when the first is missing or has no zero byte.
	for (const char* key : {"COVER ART (FRONT)", "COVER ART (OTHER)"}) {
		auto item = items.find(key);
		if (item == items.end())
			continue;
		TagLib::ByteVector value = item->second.binaryData();
		int zero = value.find('\0');
		if (zero < 0)
			continue;
		// For "Cover.png", a zero byte and the data, zero is 9: the picture starts at offset 10
		// and is 10 bytes shorter than the value.
		tags->picture.assign(value.data() + zero + 1, value.size() - zero - 1);
		std::string name(value.data(), zero);
		// The item holds no MIME type, so the name's ending has to tell; anything but ".png", in
		// either case, counts as JPEG.
		tags->pictureType =
			name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".png") == 0
			? "image/png"
			: "image/jpeg";
		return;
	}
}


void
TakePictures(TagLib::File* file, SongTags* tags)
{
	if (auto flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
		TakeXiphPictures(flac->pictureList(), tags);
		// A FLAC file can carry an ID3v2 tag as well; its picture is used only when FLAC's own
		// blocks gave none.
		if (tags->picture.empty())
			TakeId3Pictures(flac->ID3v2Tag(), tags);
	} else if (auto vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
		if (vorbis->tag() != nullptr)
			TakeXiphPictures(vorbis->tag()->pictureList(), tags);
	} else if (auto opus = dynamic_cast<TagLib::Ogg::Opus::File*>(file)) {
		if (opus->tag() != nullptr)
			TakeXiphPictures(opus->tag()->pictureList(), tags);
	} else if (auto mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
		TakeId3Pictures(mpeg->ID3v2Tag(), tags);
	} else if (auto wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
		TakeId3Pictures(wav->ID3v2Tag(), tags);
	} else if (auto mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
		if (mp4->tag() == nullptr || !mp4->tag()->contains("covr"))
			return;
		// These covers have a format but no picture type, so the first one is taken.
		TagLib::MP4::CoverArtList covers = mp4->tag()->item("covr").toCoverArtList();
		if (covers.isEmpty())
			return;
		TagLib::ByteVector data = covers.front().data();
		tags->picture.assign(data.data(), data.size());
		tags->pictureType =
			covers.front().format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg";
	} else if (auto asf = dynamic_cast<TagLib::ASF::File*>(file)) {
		if (asf->tag() == nullptr || !asf->tag()->contains("WM/Picture"))
			return;
		const TagLib::ASF::AttributeList& pictures = asf->tag()->attribute("WM/Picture");
		for (const TagLib::ASF::Attribute& attribute : pictures) {
			TagLib::ASF::Picture picture = attribute.toPicture();
			if (!picture.isValid())
				continue;
			// Each valid picture replaces the one before until a front cover ends the loop, so
			// without a front cover the last valid one stays.
			tags->picture.assign(picture.picture().data(), picture.picture().size());
			tags->pictureType = Text(picture.mimeType());
			if (picture.type() == TagLib::ASF::Picture::FrontCover)
				break;
		}
	} else if (auto wavPack = dynamic_cast<TagLib::WavPack::File*>(file)) {
		TakeApePictures(wavPack->APETag(), tags);
	} else if (auto ape = dynamic_cast<TagLib::APE::File*>(file)) {
		TakeApePictures(ape->APETag(), tags);
	}
}


// Gives the first value when a key has several, and an empty string for a missing key, which
// ReplayGainValue() turns into NaN.
std::string
Property(const TagLib::PropertyMap& properties, const char* key)
{
	auto found = properties.find(key);
	return found != properties.end() && !found->second.isEmpty() ? Text(found->second.front()) : "";
}

} // namespace


SongTags::SongTags() :
	trackGain(NAN),
	trackPeak(NAN),
	albumGain(NAN),
	albumPeak(NAN)
{
}


double
ReplayGainValue(const std::string& text)
{
	const char* start = text.c_str();
	char* end;
	// strtod stops at the first character that is not part of the number: "-6.48 dB" gives -6.48
	// and the unit is ignored. With "" or "dB" end stays at start, and "inf" or "1e999" is not
	// finite, so these give NaN.
	double value = strtod(start, &end);
	if (end == start || !isfinite(value))
		return NAN;
	return value;
}


bool
ReadSongTags(const std::string& path, SongTags* tags)
{
	// Static because TagLib keeps the pointer after this call returns.
	static Quiet sQuiet;
	TagLib::setDebugListener(&sQuiet);
	// The false skips the audio properties, such as length and bitrate, which nothing here uses.
	TagLib::FileRef file(path.c_str(), false);
	// This has to come before the first write to tags, so that a refused file leaves them as they
	// were.
	if (file.isNull() || file.tag() == nullptr)
		return false;
	TagLib::Tag* tag = file.tag();
	tags->title = Text(tag->title());
	tags->artist = Text(tag->artist());
	tags->album = Text(tag->album());
	tags->track = (int32)tag->track();
	// Each format's own keys for ReplayGain (Vorbis comments, ID3v2's TXXX,
	// APE items, MP4's iTunes items) come under the same names here.
	TagLib::PropertyMap properties = file.file()->properties();
	tags->trackGain = ReplayGainValue(Property(properties, "REPLAYGAIN_TRACK_GAIN"));
	tags->trackPeak = ReplayGainValue(Property(properties, "REPLAYGAIN_TRACK_PEAK"));
	tags->albumGain = ReplayGainValue(Property(properties, "REPLAYGAIN_ALBUM_GAIN"));
	tags->albumPeak = ReplayGainValue(Property(properties, "REPLAYGAIN_ALBUM_PEAK"));
	// The file object belongs to the FileRef and goes with it on return, so the picture bytes are
	// copied into tags while it is still open.
	TakePictures(file.file(), tags);
	return true;
}
