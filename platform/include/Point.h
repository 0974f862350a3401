/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _POINT_H
#define _POINT_H

#include <SupportDefs.h>


// A point of two floats in the coordinates of whatever it is measured against.
class BPoint {
public:
	BPoint() : x(0), y(0) {}
	BPoint(float x, float y) : x(x), y(y) {}

	BPoint operator+(const BPoint& other) const { return BPoint(x + other.x, y + other.y); }
	BPoint operator-(const BPoint& other) const { return BPoint(x - other.x, y - other.y); }
	bool operator==(const BPoint& other) const { return x == other.x && y == other.y; }
	bool operator!=(const BPoint& other) const { return !(*this == other); }

	float x;
	float y;
};

#endif // _POINT_H
