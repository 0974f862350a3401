/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _RECT_H
#define _RECT_H

#include <SupportDefs.h>


// A rectangle of four floats (left, top, right, bottom) in its parent's coordinates.
class BRect {
public:
	BRect() : left(0), top(0), right(-1), bottom(-1) {}
	BRect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}

	float Width() const { return right - left; }
	float Height() const { return bottom - top; }
	bool IsValid() const { return left <= right && top <= bottom; }

	bool
	Contains(float x, float y) const
	{
		return x >= left && x <= right && y >= top && y <= bottom;
	}

	bool
	operator==(const BRect& other) const
	{
		return left == other.left && top == other.top && right == other.right
			&& bottom == other.bottom;
	}

	bool operator!=(const BRect& other) const { return !(*this == other); }

	float left;
	float top;
	float right;
	float bottom;
};

#endif // _RECT_H
