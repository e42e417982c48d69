// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#include "listmodel.h"

#include "fs/dirscan.h"
#include "fs/drives.h"
#include "fs/error.h"

#include <algorithm>

namespace runtime::detail {

// Holds the state behind a form's drive, folder and file lists and changes it on request. A
// request reads the file system first, then show or replaceFiles installs the result and notifies
// the view concerned, so a failed read can leave the old rows standing. An fs::PathError that
// callers must hear of reaches them as a ListFailure with the system's errno. The lists do not
// drive one another: choosing a drive opens no folder, and opening a folder lists no files, so the
// caller links those steps.
ListFailure::ListFailure(Of of, std::string name, std::string path, int errnum)
    : std::runtime_error((of == Of::Drive ? "drive " : "folder ") + name + " will not open"), of_(of),
      name_(std::move(name)), path_(std::move(path)), errnum_(errnum)
{
}

namespace {

// The name is the folder that was asked for, while the path comes from the error and says what the
// system refused.
ListFailure folderFailure(const fs::PathError& e, const std::string& folder)
{
    return ListFailure(ListFailure::Of::Folder, folder, e.path(), e.code().value());
}

}

DriveSource machineDrives() { return {fs::listDrives}; }

DriveFolderFileLists::DriveFolderFileLists(DriveSource drives, const std::string& start)
    : source_(std::move(drives)), fileFolder_(start)
{
    // The drives must be in place before driveOf can find the one that holds the start folder. No
    // view is set yet, so the notifications during construction do nothing.
    fill(source_.list());
    const fs::Mount& home = fs::driveOf(drives_, start);
    chooseDrive(fs::designatorOf(home));
    std::vector<std::string> subs;
    try {
        subs = fs::listSubfolders(start);
    } catch (const fs::PathError&) {
        // Entered but not readable, or too long a path to open: its own row and
        // its parents' still show, so the user can go up from there.
    }
    show(start, std::move(subs));
}

DriveFolderFileLists::DriveFolderFileLists(DriveSource drives)
    : DriveFolderFileLists(std::move(drives), fs::startFolder())
{
}

void DriveFolderFileLists::notify(const std::function<void()>& view)
{
    if (view)
        view();
}

// Drives

void DriveFolderFileLists::fill(std::vector<fs::Mount> drives)
{
    // Row i of driveNames_ always describes drives_[i]. Refilling can shift the rows, so a chosen_
    // from before the call no longer counts.
    drives_ = std::move(drives);
    driveNames_.clear();
    for (const fs::Mount& m : drives_)
        driveNames_.push_back(fs::designatorOf(m));
}

std::string DriveFolderFileLists::drive() const
{
    return chosen_ >= 0 && chosen_ < int(driveNames_.size()) ? driveNames_[size_t(chosen_)] : std::string();
}

const fs::Mount* DriveFolderFileLists::driveNamed(std::string_view designator) const
{
    for (size_t i = 0; i < drives_.size(); ++i)
        if (driveNames_[i] == designator)
            return &drives_[i];
    return nullptr;
}

bool DriveFolderFileLists::chooseDrive(std::string_view text)
{
    std::string point;
    if (const fs::Mount* named = driveNamed(text)) {
        point = named->point;
    } else {
        // Any folder names the drive it lies on; a name that is no folder names none.
        const std::string folder = fs::normalFolder(text);
        if (!fs::isFolder(folder))
            return false;
        point = fs::driveOf(drives_, folder).point;
    }
    // Drives are matched by mount point, so a folder such as /mnt/usb/photos selects the row of
    // /mnt/usb when that is its mount. Setting last_ here makes a later pick of the same drive
    // report no change.
    for (size_t i = 0; i < drives_.size(); ++i) {
        if (drives_[i].point == point) {
            chosen_ = int(i);
            last_ = driveNames_[i];
            notify(views_.drives);
            return true;
        }
    }
    return false;
}

bool DriveFolderFileLists::pickDrive(int row)
{
    if (row < 0 || row >= int(driveNames_.size()))
        return false;
    // The row is taken even when the result is false. The comparison uses the designator because a
    // refresh can move the same drive to another row.
    chosen_ = row;
    if (driveNames_[size_t(row)] == last_)
        return false;
    last_ = driveNames_[size_t(row)];
    return true;
}

void DriveFolderFileLists::refreshDrives()
{
    // Copied before fill replaces the names it is read from. If that drive is gone, the first row
    // is chosen but last_ keeps the old designator, so picking the first row then still counts as
    // a change.
    const std::string was = drive();
    fill(source_.list());
    chosen_ = -1;
    if (!chooseDrive(was)) {
        chosen_ = driveNames_.empty() ? -1 : 0;
        notify(views_.drives);
    }
}

std::string DriveFolderFileLists::currentFolderOf(const fs::Mount& drive) const
{
    const auto it = current_.find(drive.point);
    return it == current_.end() ? drive.point : it->second;
}

// Folders

bool DriveFolderFileLists::openAt(const std::string& folder)
{
    try {
        // The subfolders are read before show runs, so a failure leaves the open folder and its
        // rows untouched.
        return show(folder, fs::listSubfolders(folder));
    } catch (const fs::PathError& e) {
        throw folderFailure(e, folder);
    }
}

bool DriveFolderFileLists::open(std::string_view path)
{
    const fs::Mount* drive = driveNamed(path);
    if (!drive)
        return openAt(fs::normalFolder(path));
    // A drive opens at its current folder, or above it when that has gone;
    // only a drive whose top cannot be read is not ready.
    for (std::string at = currentFolderOf(*drive);; at = fs::parentFolder(at)) {
        try {
            return show(at, fs::listSubfolders(at));
        } catch (const fs::PathError& e) {
            // With /mnt/usb/a/b remembered on a drive mounted at /mnt/usb, the tries are a/b, a,
            // then /mnt/usb itself; only a failure there is thrown. The test for "/" also ends the
            // climb at the root.
            if (at == drive->point || at == "/")
                throw ListFailure(ListFailure::Of::Drive, std::string(path), e.path(), e.code().value());
        }
    }
}

bool DriveFolderFileLists::openFolderRow(int row)
{
    if (row < 0 || row >= int(rows_.size()))
        return false;
    const std::string target = rows_[size_t(row)].path;
    try {
        return openAt(target);
    } catch (const ListFailure&) {
        // Back on the open folder, as it is now: the folder that failed may
        // have been removed. When the open folder itself is gone, its rows stay
        // until the user moves.
        try {
            show(folder_, fs::listSubfolders(folder_));
        } catch (const fs::PathError&) {
            notify(views_.folders);
        }
        throw;
    }
}

bool DriveFolderFileLists::show(const std::string& folder, std::vector<std::string> subs)
{
    // Compared before folder_ is overwritten. The rows are rebuilt and the view notified even for
    // the same folder, since its subfolders may differ.
    const bool changed = folder != folder_;
    folder_ = folder;
    subfolders_ = std::move(subs);
    current_[fs::driveOf(drives_, folder_).point] = folder_;

    rows_.clear();
    rows_.push_back({"/", "/", 0, true});
    int depth = 0;
    // For /srv/data this adds /srv at depth 1 and /srv/data at depth 2, and subfolders follow at
    // depth 3. For "/" the loop does not run, so its subfolders get depth 1.
    for (size_t start = 1; start < folder_.size();) {
        const size_t end = std::min(folder_.find('/', start), folder_.size());
        rows_.push_back({folder_.substr(0, end), folder_.substr(start, end - start), ++depth, true});
        start = end + 1;
    }
    for (const std::string& name : subfolders_)
        rows_.push_back({fs::childPath(folder_, name), name, depth + 1, false});
    notify(views_.folders);
    return changed;
}

// Files

void DriveFolderFileLists::replaceFiles(std::vector<std::string> names)
{
    files_ = std::move(names);
    unlisted_ = false;
    // An old row number means nothing in the new list, so the selection is dropped.
    selected_ = -1;
    notify(views_.files);
}

void DriveFolderFileLists::listFiles(std::string_view folder)
{
    const std::string normal = fs::normalFolder(folder);
    try {
        // Read into a local first: if this throws, fileFolder_ and the rows still belong together.
        std::vector<std::string> names = fs::listFiles(normal, pattern_);
        fileFolder_ = normal;
        replaceFiles(std::move(names));
    } catch (const fs::PathError& e) {
        throw folderFailure(e, normal);
    }
}

void DriveFolderFileLists::setPattern(std::string pattern)
{
    pattern_ = std::move(pattern);
    try {
        replaceFiles(fs::listFiles(fileFolder_, pattern_));
    } catch (const fs::PathError& e) {
        // Rows found under the old pattern would contradict the new one. This also clears
        // unlisted_, so listFilesIfUnlisted will not try again.
        replaceFiles({});
        throw folderFailure(e, fileFolder_);
    }
}

void DriveFolderFileLists::listFilesIfUnlisted()
{
    if (!unlisted_)
        return;
    try {
        replaceFiles(fs::listFiles(fileFolder_, pattern_));
    } catch (const fs::PathError&) {
        // The process's folder may not be listable; the list stays empty then.
        replaceFiles({});
    }
}

// A row outside the list clears the selection; no view is notified.
void DriveFolderFileLists::selectFile(int row) { selected_ = row >= 0 && row < int(files_.size()) ? row : -1; }

}
