/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#include <Handler.h>

#include <stdlib.h>
#include <string.h>

#include <Looper.h>


// Gives handlers their name, looper membership and a chain along which unhandled messages travel.
BArchivable::~BArchivable()
{
}


BHandler::BHandler(const char* name)
	:
	fName(name != nullptr ? strdup(name) : nullptr),
	fLooper(nullptr),
	fNextHandler(nullptr)
{
}


BHandler::~BHandler()
{
	// A looper is its own handler and must not unregister itself here.
	if (fLooper != nullptr && fLooper != this)
		fLooper->RemoveHandler(this);
	free(fName);
}


void
BHandler::MessageReceived(BMessage* message)
{
	if (fNextHandler != nullptr && fNextHandler != this)
		fNextHandler->MessageReceived(message);
}


void
BHandler::SetName(const char* name)
{
	free(fName);
	fName = name != nullptr ? strdup(name) : nullptr;
}


void
BHandler::SetNextHandler(BHandler* handler)
{
	// A handler from another looper is ignored, and the previous link stays.
	if (handler == nullptr || (fLooper != nullptr && handler->fLooper == fLooper))
		fNextHandler = handler;
}
