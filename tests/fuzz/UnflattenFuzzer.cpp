/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Settings files are flattened messages read back from disk: any bytes at all
 * must either unflatten into a message that flattens back to the same bytes,
 * or fail and leave the message as it was.
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include <Message.h>


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMessage message('keep');
	message.AddInt32("kept", 1);
	const char* bytes = reinterpret_cast<const char*>(data);

	if (message.Unflatten(bytes, static_cast<ssize_t>(size)) != B_OK) {
		int32 kept = 0;
		if (message.what != 'keep' || message.FindInt32("kept", &kept) != B_OK || kept != 1)
			abort();
		return 0;
	}

	std::string again(message.FlattenedSize(), '\0');
	if (message.Flatten(&again[0], again.size()) != B_OK || again.size() != size
		|| memcmp(again.data(), bytes, size) != 0) {
		abort();
	}

	// Every field found by enumeration must be found again by name.
	for (int32 i = 0; i < message.CountNames(B_ANY_TYPE); i++) {
		const char* name;
		type_code type;
		int32 count;
		type_code typeByName;
		int32 countByName;
		if (message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) != B_OK
			|| message.GetInfo(name, &typeByName, &countByName) != B_OK || type != typeByName
			|| count != countByName || count < 1) {
			abort();
		}
	}
	return 0;
}
