/*
 * Pennonscope platform stand-in. Distributed under the terms of the MIT License.
 */
#ifndef _CONTROL_H
#define _CONTROL_H

#include <Invoker.h>
#include <View.h>


// A view the user sets a value with. A click (the mouse pressed and released
// inside the control, or the space or enter key while it has the focus) sets
// the value the click stands for, then invokes the control's message, which
// reaches its target as a copy; a click that leaves the value as it was (on a
// radio button that is on) sends nothing. With no target set by the time it is
// attached, the control targets its window.
class BControl : public BView, public BInvoker {
public:
								BControl(BRect frame, const char* name, const char* label,
									BMessage* message, uint32 resizingMode, uint32 flags);
	virtual						~BControl();

	virtual	void				AttachedToWindow() override;
	virtual	void				MouseDown(BPoint where) override;
	virtual	void				MouseUp(BPoint where) override;
	virtual	void				KeyDown(const char* bytes, int32 numBytes) override;

	// As BInvoker's, with the control itself as the "source".
	virtual	status_t			Invoke(BMessage* message = nullptr) override;

	virtual	void				SetLabel(const char* label);
			const char*			Label() const { return fLabel; }

	virtual	void				SetValue(int32 value);
			int32				Value() const { return fValue; }

	virtual	void				SetEnabled(bool enabled);
			bool				IsEnabled() const { return fEnabled; }

protected:
	// The value a click sets: here, off when on and on when off.
	virtual	int32				ValueForClick() const;

private:
			void				_Click();

			char*				fLabel;
			int32				fValue;
			bool				fEnabled;
			bool				fTracking;
};

#endif // _CONTROL_H
