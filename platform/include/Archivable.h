/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _ARCHIVABLE_H
#define _ARCHIVABLE_H


// The root of the kits' class tree. Its destructor is the first of every
// derived class's virtual operations.
class BArchivable {
public:
	virtual						~BArchivable();
};

#endif // _ARCHIVABLE_H
