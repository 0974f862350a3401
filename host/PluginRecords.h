/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * The records a TuneRider add-on exports. One symbol is found by name,
 * get_plugin_list; everything else is reached through the records it leads to.
 * The records are constant data of the add-on and never change while it is
 * loaded.
 *
 * Every entry is one word of the player's platform: 32 bits there. Where
 * pointers are wider, pointer entries and the empty words take the pointer
 * width.
 */
#ifndef PLUGIN_RECORDS_H
#define PLUGIN_RECORDS_H

#include <stdint.h>

#include <SupportDefs.h>

class BView;
struct filter_info;
struct plugin_info;
struct PluginOps;


// Record codes: four characters, the first in the most significant byte.
static const uint32 kDescriptorCode = 0x64657363; // 'desc'
static const uint32 kOperationsCode = 0x76697375; // 'visu'
static const int32 kRecordNumber = 3;


// Makes the add-on's instance.
//   instance: where the new instance is stored; left as it was on failure.
//   The two strings and the number are the player's and are not read.
//   info: info->controller is kept by the instance for its whole life.
// Returns the operations record for the new instance, or null when an instance
// already exists. Called on the player's main thread, never concurrently with
// any other entry of this add-on.
typedef const PluginOps* (*create_plugin_func)(void** instance, const char* unused1,
	const char* unused2, uint32 unused3, plugin_info* info);

// Destroys an instance made by create: resets the main window's title and
// stores the settings through the controller. Same thread rules as create.
typedef void (*destroy_plugin_func)(void* unused, void* instance);


struct PluginDescriptor {
	uint32				code;			// kDescriptorCode
	int32				number;			// kRecordNumber
	const char*			name;			// the add-on's name, also its settings name
	int32				first_number;	// 1
	int32				second_number;	// 4
	const char*			name_again;		// the same string as name
	const char*			credit;			// authors, ending in two line feeds
	uintptr_t			empty1;			// 0
	uintptr_t			empty2;			// 0
	create_plugin_func	create;
	destroy_plugin_func	destroy;
};


// Tells the instance the name of the song whose blocks come next. The name is
// copied; the second string is not read. Called on the player's audio thread
// between blocks, never while a block is being filtered.
typedef void (*file_change_func)(void* instance, const char* name, const char* unused);

// Hands one block of interleaved signed 16-bit samples to the instance.
// Called on the player's audio thread: it allocates nothing and takes no lock
// but the main window's, only around a title change. The samples stay the
// player's. Returns 0.
typedef status_t (*filter_func)(void* instance, short* samples, int32 count,
	filter_info* info);

// Makes a new configuration view; the caller owns it and places it in a window
// of its own. The argument is not read. Called on a thread of the player's
// interface while an instance lives, possibly while blocks are being filtered
// on the audio thread, never concurrently with create or destroy.
typedef BView* (*configure_func)(void* unused);


struct PluginOps {
	uint32				code;			// kOperationsCode
	int32				number;			// kRecordNumber
	file_change_func	file_change;
	filter_func			filter;
	configure_func		configure;
	uintptr_t			empty1;			// 0
	uintptr_t			empty2;			// 0
	uintptr_t			empty3;			// 0
};


// The one exported symbol: the add-on's list of descriptors, ended by null.
// Every call first recounts the glyph styles.
extern "C" const PluginDescriptor* const* get_plugin_list();
typedef const PluginDescriptor* const* (*get_plugin_list_func)();

static_assert(sizeof(void*) != 4 || sizeof(PluginDescriptor) == 44,
	"the descriptor is eleven 32-bit words on a 32-bit platform");
static_assert(sizeof(void*) != 4 || sizeof(PluginOps) == 32,
	"the operations record is eight 32-bit words on a 32-bit platform");
static_assert(sizeof(PluginDescriptor) == 4 * sizeof(int32) + 7 * sizeof(void*),
	"the descriptor has no padding between its words");
static_assert(sizeof(PluginOps) == 2 * sizeof(int32) + 6 * sizeof(void*),
	"the operations record has no padding between its words");

#endif // PLUGIN_RECORDS_H
