/*
 * Pennonscope. Distributed under the terms of the MIT License.
 *
 * Compiled for a 32-bit target only: the records' own static assertions fix
 * their sizes there, and these fix where each entry stands.
 */
#include <stddef.h>

#include "PluginRecords.h"
#include "TuneRiderController.h"

static_assert(sizeof(void*) == 4, "compile this with -m32");
static_assert(offsetof(PluginDescriptor, name) == 8 && offsetof(PluginDescriptor, credit) == 24
		&& offsetof(PluginDescriptor, create) == 36 && offsetof(PluginDescriptor, destroy) == 40,
	"descriptor entries are consecutive 32-bit words");
static_assert(offsetof(PluginOps, file_change) == 8 && offsetof(PluginOps, configure) == 16
		&& offsetof(PluginOps, empty3) == 28,
	"operations entries are consecutive 32-bit words");
static_assert(offsetof(plugin_info, controller) == 0, "the controller is the first field");
