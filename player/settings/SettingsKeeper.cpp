/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
#include "settings/SettingsKeeper.h"

#include <sys/stat.h>
#include <time.h>

#include <string>

#include <Errors.h>
#include <Message.h>
#include <Point.h>

#include "settings/SettingsMerge.h"
#include "settings/SettingsStore.h"


namespace {

int64
RealtimeNanoseconds()
{
	timespec now;
	clock_gettime(CLOCK_REALTIME, &now);
	return (int64)now.tv_sec * 1000000000LL + now.tv_nsec;
}


// When the file at path was last written, 0 when there is none.
int64
WrittenAt(const std::string& path)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0)
		return 0;
	return (int64)info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

} // namespace


SettingsKeeper::SettingsKeeper(const SettingsStore* store, const ProblemReporter& report)
	:
	fStore(store),
	fReport(report),
	fLost(false),
	fReloading(false),
	fPanelChangedAt(0)
{
}


status_t
SettingsKeeper::Write(const char* name, BMessage* settings)
{
	if (fStore == nullptr || settings == nullptr)
		return B_BAD_VALUE;
	std::string path = IsSettingsName(name) ? fStore->PathFor(name) : std::string(name);
	std::lock_guard<std::mutex> lock(fLock);
	auto read = fRead.find(name);
	if (fReloading && IsSettingsName(name)) {
		Carried& carried = fCarried[name];
		carried.wasRead = read != fRead.end();
		carried.read = carried.wasRead ? read->second : BMessage();
		carried.handed = *settings;
		carried.panelChangedAt = fPanelChangedAt.load();
		return B_OK;
	}
	SettingsMergeInput merge;
	merge.read = read != fRead.end() ? &read->second : nullptr;
	merge.handed = settings;
	merge.panelChangedAt = fPanelChangedAt.load();

	// Written over what is stored now, not over what was read at the start:
	// another run or the user may have stored fields since, and fields the
	// add-on does not know are the user's.
	BMessage* written = &fWritten[name];
	SettingsStore::Change overlay = [&merge, &path, written](BMessage* stored) {
		// Under the store's lock: no one writes it meanwhile.
		merge.storedAt = WrittenAt(path);
		MergeSettings(merge, stored);
		*written = *stored;
	};
	std::string problem;
	std::string movedTo;
	status_t status = fStore->Update(name, overlay, &problem, &movedTo);
	if (!movedTo.empty() && fReport)
		fReport(path, "moved aside as " + movedTo);
	if (status != B_OK) {
		fLost = true;
		// Said already when it was read.
		bool told = fUnreadable.count(name) != 0;
		if (fReport && !told)
			fReport(path, "settings not stored: " + problem);
	}
	return status;
}


status_t
SettingsKeeper::Read(const char* name, BMessage* settings)
{
	if (settings == nullptr)
		return B_BAD_VALUE;
	if (fStore == nullptr) {
		settings->MakeEmpty();
		return B_OK;
	}
	std::string problem;
	status_t status = fStore->Read(name, settings, &problem);
	bool carried = _TakeCarried(name, status, settings);
	// A file caught half written in a reload is no news: the instance goes
	// on as the one before it, and the watch brings the file once it is
	// whole.
	if (carried && status == B_BAD_DATA)
		return B_OK;
	if (IsSettingsName(name) && !carried) {
		std::lock_guard<std::mutex> lock(fLock);
		fRead[name] = *settings;
		// Changes of the panel's from now on are changes since this read.
		fPanelChangedAt.store(0);
		if (status != B_OK && status != B_BAD_DATA)
			fUnreadable.insert(name);
	}
	if (status != B_OK && fReport) {
		std::string path = IsSettingsName(name) ? fStore->PathFor(name) : std::string(name);
		if (status == B_BAD_DATA)
			fReport(path, problem + "; the add-on starts from its defaults");
		else if (status == B_BAD_VALUE)
			fReport(path, problem);
		else {
			fReport(path, "cannot be read (" + problem
				+ "); left alone, and this run's settings are not stored");
		}
	}
	return status;
}


// In a reload, what the instance before handed back becomes what the one
// made now is handed, merged into what is stored (when it can be read) as a
// write would have stored it; the next write takes it from there, as the
// instance before would have.
bool
SettingsKeeper::_TakeCarried(const char* name, status_t status, BMessage* settings)
{
	std::lock_guard<std::mutex> lock(fLock);
	auto found = fCarried.find(name);
	if (found == fCarried.end())
		return false;
	const Carried& carried = found->second;
	if (status == B_OK) {
		SettingsMergeInput merge;
		merge.read = carried.wasRead ? &carried.read : nullptr;
		merge.handed = &carried.handed;
		merge.panelChangedAt = carried.panelChangedAt;
		merge.storedAt = WrittenAt(fStore->PathFor(name));
		fRead[name] = *settings;
		MergeSettings(merge, settings);
		// A key the stored settings lost, to a reset say, goes back to its
		// default.
		const BMessage* defaults = fDefaults ? fDefaults(name) : nullptr;
		const char* field;
		type_code type;
		for (int32 index = 0;
			defaults != nullptr && defaults->GetInfo(B_ANY_TYPE, index, &field, &type) == B_OK;
			index++) {
			type_code held;
			if (settings->GetInfo(field, &held) != B_OK)
				CopyField(*defaults, field, settings);
		}
	} else {
		*settings = carried.handed;
		if (status != B_BAD_DATA)
			fUnreadable.insert(name);
	}
	fPanelChangedAt.store(carried.panelChangedAt);
	fCarried.erase(found);
	return true;
}


void
SettingsKeeper::BeginReload()
{
	std::lock_guard<std::mutex> lock(fLock);
	fReloading = true;
}


void
SettingsKeeper::EndReload()
{
	std::map<std::string, Carried> left;
	{
		std::lock_guard<std::mutex> lock(fLock);
		fReloading = false;
		left.swap(fCarried);
	}
	for (auto& [name, carried] : left)
		Write(name.c_str(), &carried.handed);
}


void
SettingsKeeper::NotePanelChange()
{
	fPanelChangedAt.store(RealtimeNanoseconds());
}


bool
SettingsKeeper::StoredChanged(const char* name)
{
	if (fStore == nullptr || !IsSettingsName(name))
		return false;
	BMessage stored;
	std::string problem;
	// Half written or damaged: the last good settings stay.
	if (fStore->Read(name, &stored, &problem) != B_OK)
		return false;
	std::lock_guard<std::mutex> lock(fLock);
	auto read = fRead.find(name);
	if (read == fRead.end())
		return false;
	if (SameSettings(stored, read->second))
		return false;
	// What this player stored itself is no news to it.
	auto written = fWritten.find(name);
	return written == fWritten.end() || !SameSettings(stored, written->second);
}
